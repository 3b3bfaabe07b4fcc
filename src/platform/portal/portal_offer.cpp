#include "platform/portal/portal_offer.h"

#include <gio/gio.h>

#include <thread>

#include "core/named_thread.h"
#include "platform/portal/portal_bus.h"

namespace tov::platform {

PortalProbe probe_portal(const char* interface, std::chrono::milliseconds wait) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return PortalProbe::absent;
    // A front end started by this call takes a moment to load its back ends.
    GError* error = nullptr;
    std::optional<unsigned> version = portal_interface_version(bus, interface, wait, &error);
    g_object_unref(bus);
    PortalProbe out = PortalProbe::absent;
    if (version) out = *version >= 1 ? PortalProbe::offered : PortalProbe::absent;
    else if (error && (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
                       g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)))
        out = PortalProbe::silent;
    g_clear_error(&error);
    return out;
}

void when_portal_answers(const char* interface, std::function<void()> on_offered) {
    start_named_thread("tov-portal-late", [interface, on_offered = std::move(on_offered)] {
        // The bus itself gives up on a service that has not started after two minutes;
        // a few more asks cover a front end that is restarted meanwhile.
        for (int attempt = 0; attempt < 3; ++attempt) {
            const PortalProbe probe = probe_portal(interface, std::chrono::seconds(100));
            if (probe == PortalProbe::offered) return on_offered();
            if (probe == PortalProbe::absent) return;
        }
    }).detach();
}

}  // namespace tov::platform
