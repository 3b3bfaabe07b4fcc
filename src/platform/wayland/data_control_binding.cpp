/*
 * Holds the call tables for the two data-control names and picks between them. Each call entry is
 * a captureless lambda that casts the wl_proxy handles to its protocol's types and makes the
 * generated call, so callers work with wl_proxy alone. A registry handler passes a global's name
 * to data_control_binding and settles between two finds with preferred_data_control. Both tables
 * are constants that live as long as the program, so the pointers need no owner and can be
 * compared by address.
 */
#include "platform/wayland/data_control_binding.h"

#include <cstring>
#include <initializer_list>

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

namespace tov::platform {

namespace {

// The generated calls take the protocol's own types; the table takes them as proxies.
template <typename T>
T* as(wl_proxy* proxy) {
    // Holds for protocol objects only: libwayland hands each one out as a wl_proxy under its own
    // opaque type.
    return reinterpret_cast<T*>(proxy);
}
template <typename T>
wl_proxy* proxy(T* object) {
    return reinterpret_cast<wl_proxy*>(object);
}

// Filled by position, in the order of DataControlBinding's fields; entries with the same
// signature, such as the destroy calls, would compile even if swapped.
const DataControlBinding kExt{
    "ext_data_control_manager_v1",
    &ext_data_control_manager_v1_interface,
    1,
    [](wl_proxy* m) { return proxy(ext_data_control_manager_v1_create_data_source(as<ext_data_control_manager_v1>(m))); },
    [](wl_proxy* m, wl_seat* seat) {
        return proxy(ext_data_control_manager_v1_get_data_device(as<ext_data_control_manager_v1>(m), seat));
    },
    [](wl_proxy* m) { ext_data_control_manager_v1_destroy(as<ext_data_control_manager_v1>(m)); },
    [](wl_proxy* d, wl_proxy* s) {
        ext_data_control_device_v1_set_selection(as<ext_data_control_device_v1>(d), as<ext_data_control_source_v1>(s));
    },
    [](wl_proxy* d) { ext_data_control_device_v1_destroy(as<ext_data_control_device_v1>(d)); },
    [](wl_proxy* s, const char* type) { ext_data_control_source_v1_offer(as<ext_data_control_source_v1>(s), type); },
    [](wl_proxy* s) { ext_data_control_source_v1_destroy(as<ext_data_control_source_v1>(s)); },
    [](wl_proxy* o, const char* type, int fd) {
        ext_data_control_offer_v1_receive(as<ext_data_control_offer_v1>(o), type, fd);
    },
    [](wl_proxy* o) { ext_data_control_offer_v1_destroy(as<ext_data_control_offer_v1>(o)); },
};

const DataControlBinding kWlr{
    "zwlr_data_control_manager_v1",
    &zwlr_data_control_manager_v1_interface,
    1,
    [](wl_proxy* m) {
        return proxy(zwlr_data_control_manager_v1_create_data_source(as<zwlr_data_control_manager_v1>(m)));
    },
    [](wl_proxy* m, wl_seat* seat) {
        return proxy(zwlr_data_control_manager_v1_get_data_device(as<zwlr_data_control_manager_v1>(m), seat));
    },
    [](wl_proxy* m) { zwlr_data_control_manager_v1_destroy(as<zwlr_data_control_manager_v1>(m)); },
    [](wl_proxy* d, wl_proxy* s) {
        zwlr_data_control_device_v1_set_selection(as<zwlr_data_control_device_v1>(d),
                                                  as<zwlr_data_control_source_v1>(s));
    },
    [](wl_proxy* d) { zwlr_data_control_device_v1_destroy(as<zwlr_data_control_device_v1>(d)); },
    [](wl_proxy* s, const char* type) { zwlr_data_control_source_v1_offer(as<zwlr_data_control_source_v1>(s), type); },
    [](wl_proxy* s) { zwlr_data_control_source_v1_destroy(as<zwlr_data_control_source_v1>(s)); },
    [](wl_proxy* o, const char* type, int fd) {
        zwlr_data_control_offer_v1_receive(as<zwlr_data_control_offer_v1>(o), type, fd);
    },
    [](wl_proxy* o) { zwlr_data_control_offer_v1_destroy(as<zwlr_data_control_offer_v1>(o)); },
};

// Both protocols number their events alike, so one listener serves either.
static_assert(sizeof(DataControlDeviceEvents) == sizeof(ext_data_control_device_v1_listener));
// Equal size means the same number of handlers and no more; their order and arguments must be
// compared by hand when a protocol header changes.
static_assert(sizeof(DataControlDeviceEvents) == sizeof(zwlr_data_control_device_v1_listener));
static_assert(sizeof(DataControlSourceEvents) == sizeof(ext_data_control_source_v1_listener));
static_assert(sizeof(DataControlSourceEvents) == sizeof(zwlr_data_control_source_v1_listener));
static_assert(sizeof(DataControlOfferEvents) == sizeof(ext_data_control_offer_v1_listener));
static_assert(sizeof(DataControlOfferEvents) == sizeof(zwlr_data_control_offer_v1_listener));

}  // namespace

// Compares the whole name, so interface_name must be a valid string; a null result tells the
// caller to pass over this global.
const DataControlBinding* data_control_binding(const char* interface_name) {
    for (const DataControlBinding* binding : {&kExt, &kWlr})
        if (std::strcmp(interface_name, binding->manager_name) == 0) return binding;
    return nullptr;
}

// Either argument may be null. kWlr with kExt in either order gives kExt, null with kWlr gives
// kWlr, and two nulls give null.
const DataControlBinding* preferred_data_control(const DataControlBinding* a, const DataControlBinding* b) {
    if (a == &kExt || b == &kExt) return &kExt;
    return a ? a : b;
}

}  // namespace tov::platform
