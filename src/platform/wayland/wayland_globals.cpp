/*
 * Lists the compositor's globals over a short-lived connection of its own, closed again before
 * returning.
 */
#include "platform/wayland/wayland_globals.h"

#include <wayland-client.h>

#include <cstdint>

namespace tov::platform {

std::vector<std::string> wayland_global_interfaces() {
    std::vector<std::string> names;
    wl_display* display = wl_display_connect(nullptr);
    if (!display) return names;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
            static_cast<std::vector<std::string>*>(data)->push_back(interface);
        },
        [](void*, wl_registry*, std::uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &names);
    // The registry announces the globals as events; the roundtrip waits until those have been
    // dispatched, so without it the list would come back empty.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}

}  // namespace tov::platform
