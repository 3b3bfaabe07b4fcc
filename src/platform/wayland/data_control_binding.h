// The data-control protocol, through which a clipboard manager watches, reads and sets
// the selection of a seat. Compositors offer it under two names with the same requests
// and events in the same order: `ext_data_control_manager_v1` (KWin 6, sway 1.11 and
// later, Hyprland) and `zwlr_data_control_manager_v1` (wlroots before that, KWin 5.27 to
// 6.4). One table of calls per name lets a single implementation speak either.
#pragma once

#include <cstdint>

struct wl_interface;
struct wl_proxy;
struct wl_seat;

namespace tov::platform {

struct DataControlBinding {
    const char* manager_name;  // the global's interface name
    const wl_interface* manager_interface;
    std::uint32_t version;  // the version bound: 1, which has no primary selection on zwlr
    wl_proxy* (*create_source)(wl_proxy* manager);
    wl_proxy* (*get_device)(wl_proxy* manager, wl_seat* seat);
    void (*destroy_manager)(wl_proxy* manager);
    void (*set_selection)(wl_proxy* device, wl_proxy* source);
    void (*destroy_device)(wl_proxy* device);
    void (*offer_type)(wl_proxy* source, const char* mime_type);
    void (*destroy_source)(wl_proxy* source);
    void (*receive)(wl_proxy* offer, const char* mime_type, int fd);
    void (*destroy_offer)(wl_proxy* offer);
};

// The events of each object, in the order both protocols number them; given to
// `wl_proxy_add_listener` as the listener.
struct DataControlDeviceEvents {
    void (*data_offer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primary_selection)(void* data, wl_proxy* device, wl_proxy* offer);
};
struct DataControlSourceEvents {
    void (*send)(void* data, wl_proxy* source, const char* mime_type, std::int32_t fd);
    void (*cancelled)(void* data, wl_proxy* source);
};
struct DataControlOfferEvents {
    void (*offer)(void* data, wl_proxy* offer, const char* mime_type);
};

// The binding for a global of this interface name; nothing for other names.
const DataControlBinding* data_control_binding(const char* interface_name);
// Of two offered bindings, the one to use: ext wherever the compositor offers it.
const DataControlBinding* preferred_data_control(const DataControlBinding* a, const DataControlBinding* b);

}  // namespace tov::platform
