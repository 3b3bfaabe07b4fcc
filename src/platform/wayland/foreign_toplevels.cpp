/*
 * Tracks the compositor's windows and boils them down to one string, the app id of the activated
 * window. On the worker's thread, a new handle gets an entry in a map, its app id and state events
 * fill pending fields, and a done event takes these over and works out the string anew. The map
 * and the Wayland objects stay with that thread; the string is what callers read, under a mutex.
 * They take it as it stands, or first have the worker make a round trip so that events already on
 * their way are counted.
 */
#include "platform/wayland/foreign_toplevels.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/wayland/wayland_worker.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace tov::platform {
namespace {

// The compositor answers a round trip at once; one that hangs must not hold up a paste.
constexpr auto kRoundTripWait = std::chrono::milliseconds(500);

}  // namespace

struct ForeignToplevels::List {
    List()
        : worker_("tov-wl-windows", "the list of windows", [this](wl_display* display) { start(display); },
                  [this](wl_display*) { stop(); }) {}

    std::string activated_app_id() {
        std::lock_guard<std::mutex> lock(mutex_);
        return activated_app_id_;
    }

    // The result of the run is dropped on purpose: if the wait runs out or there is no connection,
    // the caller still reads the string as last worked out.
    void round_trip() {
        static_cast<void>(worker_.run([](wl_display* display) { wl_display_roundtrip(display); }, kRoundTripWait));
    }

private:
    // Events write the pending fields, and on_done copies them to the others, so a half-told
    // window does not count with a new state and an old app id.
    struct Toplevel {
        std::string app_id, pending_app_id;
        bool activated = false, pending_activated = false;
    };

    // The worker's thread only (and start, before it runs).
    void start(wl_display* display) {
        registry_ = wl_display_get_registry(display);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        // The globals, then every toplevel with its details.
        for (int i = 0; i < 2; ++i) wl_display_roundtrip(display);
    }

    // Also when the connection was lost: start makes them anew on the next one.
    void stop() {
        for (auto& [handle, toplevel] : toplevels_) zwlr_foreign_toplevel_handle_v1_destroy(handle);
        // The handles belong to the connection that is ending; kept, they would be counted by
        // on_done on the next one.
        toplevels_.clear();
        if (manager_) zwlr_foreign_toplevel_manager_v1_destroy(manager_);
        if (registry_) wl_registry_destroy(registry_);
        manager_ = nullptr;
        registry_ = nullptr;
        // Without this, callers would go on reading the focus from a connection that is gone.
        std::lock_guard<std::mutex> lock(mutex_);
        activated_app_id_.clear();
    }

    // A toplevel's details come in a burst that its done event closes.
    void on_done() {
        // Walks the whole map because a change of focus touches two windows. If A has lost the
        // activated state and B has gained it by the time the first done event comes, the result
        // is B at once; if just A's loss has come, it is empty until B's done event. Starting from
        // an empty string is what clears the old answer when no window is activated.
        std::string activated;
        for (auto& [handle, toplevel] : toplevels_) {
            toplevel.app_id = toplevel.pending_app_id;
            toplevel.activated = toplevel.pending_activated;
            if (toplevel.activated) activated = toplevel.app_id;
        }
        // Taken after the walk, since the map is not shared: a reader waits for one assignment at
        // most.
        std::lock_guard<std::mutex> lock(mutex_);
        activated_app_id_ = activated;
    }

    void on_closed(zwlr_foreign_toplevel_handle_v1* handle) {
        toplevels_.erase(handle);
        zwlr_foreign_toplevel_handle_v1_destroy(handle);
        // The closed window may have been the activated one, and no done event follows a closed
        // one, so the string is worked out here.
        on_done();
    }

    void on_state(zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
        // The array is the window's full set of states, so a missing activated entry means it is
        // not activated. Its size is in bytes: 8 bytes are two entries, and an empty array gives
        // false.
        const auto* begin = static_cast<const std::uint32_t*>(states->data);
        const auto* end = begin + states->size / sizeof(std::uint32_t);
        toplevels_[handle].pending_activated =
            std::find(begin, end, std::uint32_t{ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED}) != end;
    }

    void on_global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        // The first manager is kept; another global of the same interface would otherwise replace
        // the pointer and leak the earlier one.
        if (manager_ || std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) != 0) return;
        // Binding a higher version than the compositor offers is a protocol error, and above 3 the
        // listener here might lack events: an offer of 2 binds 2, an offer of 5 binds 3.
        manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_foreign_toplevel_manager_v1_interface, std::min(version, 3u)));
        zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &kManagerListener, this);
    }

    static List* self_of(void* data) { return static_cast<List*>(data); }

    static const wl_registry_listener kRegistryListener;
    static const zwlr_foreign_toplevel_manager_v1_listener kManagerListener;
    static const zwlr_foreign_toplevel_handle_v1_listener kToplevelListener;

    std::mutex mutex_;
    std::string activated_app_id_;  // under mutex_
    wl_registry* registry_ = nullptr;
    zwlr_foreign_toplevel_manager_v1* manager_ = nullptr;
    std::map<zwlr_foreign_toplevel_handle_v1*, Toplevel> toplevels_;
    WaylandWorker worker_;  // last: its thread starts once the rest exists
};

const wl_registry_listener ForeignToplevels::List::kRegistryListener = {
    [](void* self, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        self_of(self)->on_global(registry, name, interface, version);
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

const zwlr_foreign_toplevel_manager_v1_listener ForeignToplevels::List::kManagerListener = {
    [](void* self, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle) {
        // The lookup creates the entry, with an empty app id and not activated, before any detail
        // of the window arrives.
        self_of(self)->toplevels_[handle];
        zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevelListener, self);
    },
    [](void* self, zwlr_foreign_toplevel_manager_v1* manager) {
        // The compositor is done with the list: nothing names the focus any more.
        zwlr_foreign_toplevel_manager_v1_destroy(manager);
        // Keeps stop from destroying the manager a second time.
        self_of(self)->manager_ = nullptr;
    },
};

// libwayland picks the function by the event's position in the protocol and aborts on a null one,
// so the order must stay and the events of no interest need their empty functions.
const zwlr_foreign_toplevel_handle_v1_listener ForeignToplevels::List::kToplevelListener = {
    [](void*, zwlr_foreign_toplevel_handle_v1*, const char*) {},  // title
    [](void* self, zwlr_foreign_toplevel_handle_v1* handle, const char* app_id) {
        self_of(self)->toplevels_[handle].pending_app_id = app_id ? app_id : "";
    },
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},  // output_enter
    [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},  // output_leave
    [](void* self, zwlr_foreign_toplevel_handle_v1* handle, wl_array* states) {
        self_of(self)->on_state(handle, states);
    },
    [](void* self, zwlr_foreign_toplevel_handle_v1*) { self_of(self)->on_done(); },
    [](void* self, zwlr_foreign_toplevel_handle_v1* handle) { self_of(self)->on_closed(handle); },
    [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},  // parent
};

ForeignToplevels::ForeignToplevels() : list_(std::make_unique<List>()) {}

ForeignToplevels::~ForeignToplevels() = default;

std::string ForeignToplevels::activated_app_id() { return list_->activated_app_id(); }

std::string ForeignToplevels::activated_app_id_now() {
    list_->round_trip();
    return list_->activated_app_id();
}

}  // namespace tov::platform
