#include "platform/portal/portal_offer.h"

#include <gio/gio.h>

#include "platform/portal/portal_bus.h"

namespace tov::platform {

bool portal_offers(const char* interface) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    // A front end started by this call takes a moment to load its back ends.
    std::optional<unsigned> version = portal_interface_version(bus, interface, std::chrono::seconds(5));
    g_object_unref(bus);
    return version.has_value() && *version >= 1;
}

}  // namespace tov::platform
