#include "platform/x11/x11_hot_keys.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <xcb/xcb.h>
#include <X11/keysym.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/named_thread.h"
#include "platform/x11/x11_layout_keys.h"

namespace tov::platform {

namespace {

struct NamedKey {
    std::string_view name;
    unsigned input_code;  // the kernel's KEY_* code
};

constexpr std::array<NamedKey, 50> kKeys{{
    {"Digit1", 2},  {"Digit2", 3},  {"Digit3", 4},  {"Digit4", 5},  {"Digit5", 6},  {"Digit6", 7},
    {"Digit7", 8},  {"Digit8", 9},  {"Digit9", 10}, {"Digit0", 11}, {"Tab", 15},    {"KeyQ", 16},
    {"KeyW", 17},   {"KeyE", 18},   {"KeyR", 19},   {"KeyT", 20},   {"KeyY", 21},   {"KeyU", 22},
    {"KeyI", 23},   {"KeyO", 24},   {"KeyP", 25},   {"KeyA", 30},   {"KeyS", 31},   {"KeyD", 32},
    {"KeyF", 33},   {"KeyG", 34},   {"KeyH", 35},   {"KeyJ", 36},   {"KeyK", 37},   {"KeyL", 38},
    {"KeyZ", 44},   {"KeyX", 45},   {"KeyC", 46},   {"KeyV", 47},   {"KeyB", 48},   {"KeyN", 49},
    {"KeyM", 50},   {"Space", 57},  {"F1", 59},     {"F2", 60},     {"F3", 61},     {"F4", 62},
    {"F5", 63},     {"F6", 64},     {"F7", 65},     {"F8", 66},     {"F9", 67},     {"F10", 68},
    {"F11", 87},    {"F12", 88},
}};

constexpr unsigned kBadAccess = 10;
constexpr auto kReleasePoll = std::chrono::milliseconds(50);
// How long the release waits for the event thread to read the key's going up.
constexpr auto kReleaseEventWait = std::chrono::milliseconds(200);

std::uint64_t steady_ms() {
    auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The X server stamps each event with its own 32-bit millisecond clock, which wraps
// after 49 days. This carries those stamps onto a 64-bit clock that never goes back:
// each stamp advances it by the server's time since the previous one, unless our own
// clock says the two are too far apart for that difference to be trusted (a wrap, or a
// server clock that was reset).
struct ServerClock {
    bool started = false;
    xcb_timestamp_t last_stamp = 0;
    std::uint64_t last_steady = 0;
    std::uint64_t last_ms = 0;

    std::uint64_t carry(xcb_timestamp_t stamp, std::uint64_t now_steady) {
        if (!started) {
            started = true;
            last_ms = now_steady;
        } else {
            constexpr std::uint32_t kHalfRange = 1u << 31;
            const std::uint32_t server_delta = stamp - last_stamp;
            const std::uint64_t steady_delta = now_steady - last_steady;
            last_ms += (server_delta >= kHalfRange || steady_delta >= kHalfRange) ? steady_delta : server_delta;
        }
        last_stamp = stamp;
        last_steady = now_steady;
        return last_ms;
    }
};

struct ModifierMasks {
    std::uint16_t alt = XCB_MOD_MASK_1;
    std::uint16_t super = XCB_MOD_MASK_4;
    std::uint16_t num_lock = XCB_MOD_MASK_2;
};

// Reads which modifier bits carry Alt, Super and Num Lock on this server, keeping the
// usual assignment for any the server does not map.
ModifierMasks read_modifier_masks(xcb_connection_t* conn) {
    ModifierMasks masks;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    xcb_keycode_t min_code = setup->min_keycode;
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);

    auto mod_reply = xcb_get_modifier_mapping_reply(conn, xcb_get_modifier_mapping(conn), nullptr);
    auto key_reply = xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, min_code, count), nullptr);
    if (mod_reply && key_reply) {
        const xcb_keycode_t* mod_codes = xcb_get_modifier_mapping_keycodes(mod_reply);
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(key_reply);
        int syms_len = xcb_get_keyboard_mapping_keysyms_length(key_reply);
        int per_code = key_reply->keysyms_per_keycode;
        int per_mod = mod_reply->keycodes_per_modifier;
        bool found_alt = false, found_super = false, found_num = false;
        for (int mod = 3; mod < 8; ++mod) {  // Mod1..Mod5
            auto bit = static_cast<std::uint16_t>(1u << mod);
            for (int k = 0; k < per_mod; ++k) {
                xcb_keycode_t code = mod_codes[mod * per_mod + k];
                if (code < min_code) continue;
                for (int s = 0; s < per_code; ++s) {
                    int index = (code - min_code) * per_code + s;
                    if (index >= syms_len) break;
                    xcb_keysym_t sym = syms[index];
                    if (!found_alt && (sym == XK_Alt_L || sym == XK_Alt_R)) masks.alt = bit, found_alt = true;
                    if (!found_super && (sym == XK_Super_L || sym == XK_Super_R)) masks.super = bit, found_super = true;
                    if (!found_num && sym == XK_Num_Lock) masks.num_lock = bit, found_num = true;
                }
            }
        }
    }
    std::free(mod_reply);
    std::free(key_reply);
    return masks;
}

// The service's state, shared by its three threads and the handle the program holds;
// whichever lets go last closes the connection, so the handle never waits for a
// thread that may be inside a handler (for instance at program exit).
class X11HotKeys final : public std::enable_shared_from_this<X11HotKeys> {
public:
    X11HotKeys() {
        int screen_number = 0;
        conn_ = xcb_connect(nullptr, &screen_number);
        if (!conn_ || xcb_connection_has_error(conn_)) {
            if (conn_) xcb_disconnect(conn_);
            conn_ = nullptr;
            return;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn_));
        for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
        root_ = it.data->root;
        masks_ = read_modifier_masks(conn_);
        if (pipe2(wake_, O_CLOEXEC) != 0) {  // launched programs must not inherit it
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return;
        }
    }

    ~X11HotKeys() {
        if (!conn_) return;
        close(wake_[0]);
        close(wake_[1]);
        xcb_disconnect(conn_);
    }

    void start() {
        if (!conn_) return;
        // Not joined: stop() lets them end on their own (a handler may be waiting for
        // the main loop), and each holds the service until it has.
        start_named_thread("tov-keys-read", [self = shared_from_this()] { self->read_events(); }).detach();
        start_named_thread("tov-keys-up", [self = shared_from_this()] { self->watch_releases(); }).detach();
        start_named_thread("tov-keys-press", [self = shared_from_this()] { self->deliver_presses(); }).detach();
    }

    // Releases the grab and lets the three threads end on their own.
    void stop() {
        if (!conn_) return;
        unregister_all();
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        char byte = 0;
        (void)!write(wake_[1], &byte, 1);
    }

    Outcome register_hot_key(const ports::HotKeyCombo& combo, ports::HotKeyHandler handler) {
        std::string name = ports::describe_hot_key(combo);
        if (!conn_) return Outcome::failure("Failed to register shortcut " + name + ": no X display is available");
        std::optional<unsigned> keycode = x11_keycode_in_layout(conn_, combo.key_code);
        const xcb_setup_t* setup = xcb_get_setup(conn_);
        if (!keycode || *keycode < setup->min_keycode || *keycode > setup->max_keycode)
            return Outcome::failure("Failed to register shortcut " + name + ": the key " + combo.key_code +
                                    " is not available");

        std::uint16_t mods = 0;
        if (combo.shift) mods |= XCB_MOD_MASK_SHIFT;
        if (combo.control) mods |= XCB_MOD_MASK_CONTROL;
        if (combo.alt) mods |= masks_.alt;
        if (combo.super) mods |= masks_.super;

        std::lock_guard<std::mutex> registration(register_mutex_);
        release_grab();

        auto code = static_cast<xcb_keycode_t>(*keycode);
        if (std::optional<unsigned> failure = grab(code, mods)) {
            // Another client holds at least one variant: release the ones we got, so a
            // refused registration leaves nothing behind.
            ungrab(code, mods);
            if (*failure == kBadAccess)
                return Outcome::failure("Failed to register shortcut " + name +
                                        ": another application already uses it");
            return Outcome::failure("Failed to register shortcut " + name +
                                    ": the X server refused the key grab (error " + std::to_string(*failure) + ")");
        }

        std::lock_guard<std::mutex> lock(mutex_);
        grab_ = Grab{code, mods, std::move(handler)};
        ++generation_;
        return Outcome::success();
    }

    Outcome unregister_all() {
        if (!conn_) return Outcome::success();
        std::lock_guard<std::mutex> registration(register_mutex_);
        release_grab();
        return Outcome::success();
    }

    // The ungrab is a checked request, so the server has let go before the keys are
    // typed; the typing ends with a round trip of its own, so they are through before
    // the grab is taken again.
    void while_released(const std::function<void()>& type_keys) {
        if (!conn_) return type_keys();
        std::lock_guard<std::mutex> registration(register_mutex_);
        std::optional<std::pair<xcb_keycode_t, std::uint16_t>> held;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (grab_) held = std::pair{grab_->keycode, grab_->mods};
        }
        if (held) ungrab(held->first, held->second);
        type_keys();
        // Another client could take the keys in the moment between; then they are its.
        if (held) static_cast<void>(grab(held->first, held->second));
    }

private:
    struct Grab {
        xcb_keycode_t keycode;
        std::uint16_t mods;
        ports::HotKeyHandler handler;
    };
    struct PendingPress {
        ports::HotKeyHandler handler;
        std::uint64_t at;
    };

    std::vector<std::uint16_t> lock_variants() const {
        std::vector<std::uint16_t> variants{0, XCB_MOD_MASK_LOCK};
        if (masks_.num_lock != XCB_MOD_MASK_LOCK) {
            variants.push_back(masks_.num_lock);
            variants.push_back(static_cast<std::uint16_t>(masks_.num_lock | XCB_MOD_MASK_LOCK));
        }
        return variants;
    }

    // Every lock variant of the combination; the first error code when any was refused.
    std::optional<unsigned> grab(xcb_keycode_t code, std::uint16_t mods) {
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t variant : lock_variants())
            cookies.push_back(xcb_grab_key_checked(conn_, 1, root_, static_cast<std::uint16_t>(mods | variant), code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        std::optional<unsigned> failure;
        for (auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(conn_, cookie)) {
                if (!failure) failure = error->error_code;
                std::free(error);
            }
        }
        return failure;
    }

    void ungrab(xcb_keycode_t code, std::uint16_t mods) {
        std::vector<xcb_void_cookie_t> cookies;
        for (std::uint16_t variant : lock_variants())
            cookies.push_back(xcb_ungrab_key_checked(conn_, code, root_, static_cast<std::uint16_t>(mods | variant)));
        for (auto cookie : cookies) std::free(xcb_request_check(conn_, cookie));
    }

    // Caller holds register_mutex_.
    void release_grab() {
        std::optional<Grab> old;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            old.swap(grab_);
            ++generation_;
        }
        if (old) ungrab(old->keycode, old->mods);
    }

    void read_events() {
        int fd = xcb_get_file_descriptor(conn_);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) return;
            }
            while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
                const std::uint8_t type = event->response_type & 0x7f;
                if (type == XCB_KEY_PRESS) {
                    auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
                    on_press(press->detail, press->time);
                } else if (type == XCB_KEY_RELEASE) {
                    auto* release = reinterpret_cast<xcb_key_release_event_t*>(event);
                    on_key_up(release->detail, release->time);
                }
                std::free(event);
            }
            if (xcb_connection_has_error(conn_)) return;  // the display went away
        }
    }

    void on_press(xcb_keycode_t keycode, xcb_timestamp_t stamp) {
        ports::HotKeyHandler handler;
        std::uint64_t at = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::uint64_t now = steady_ms();
            at = server_clock_.carry(stamp, now);
            // Holding the keys makes the server repeat the press; only the first counts.
            // Repeats read only after the release was seen are older than that release.
            if (!grab_ || grab_->keycode != keycode || watching_ || at <= last_release_at_) return;
            watching_ = true;
            handler = grab_->handler;
            // The release is watched from the press on, not from the end of the press's
            // handler: a handler that waits for a busy main loop must not make a short
            // press look like a long one.
            watched_key_ = keycode;
            watched_generation_ = generation_;
            watched_handler_ = handler;
            watched_press_at_ = at;
            watched_press_seen_ = now;
            key_up_at_ = 0;
            release_pending_ = true;
            if (handler) presses_.push_back({std::move(handler), at});
        }
        cv_.notify_all();
    }

    // Press handlers run here, in order, so that a handler waiting for a busy main loop
    // never keeps the event thread from reading (and dating) what the keys do next.
    void deliver_presses() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return stopping_ || !presses_.empty(); });
            if (stopping_) return;
            PendingPress press = std::move(presses_.front());
            presses_.pop_front();
            lock.unlock();
            press.handler(ports::HotKeyState::pressed, press.at);
            lock.lock();
        }
    }

    // The grab reports the key going up too (the server's repeats of a held key as well,
    // so the poll below decides whether it is really up); its stamp dates the release.
    void on_key_up(xcb_keycode_t keycode, xcb_timestamp_t stamp) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const std::uint64_t at = server_clock_.carry(stamp, steady_ms());
            if (!watching_ || keycode != watched_key_) return;
            key_up_at_ = at;
        }
        cv_.notify_all();
    }

    bool key_is_down(xcb_keycode_t keycode) {
        auto reply = xcb_query_keymap_reply(conn_, xcb_query_keymap(conn_), nullptr);
        if (!reply) return false;
        bool down = (reply->keys[keycode / 8] >> (keycode % 8)) & 1;
        std::free(reply);
        return down;
    }

    // Reports the release of a pressed hot key by looking at the key every 50 ms.
    void watch_releases() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            cv_.wait(lock, [this] { return stopping_ || release_pending_; });
            if (stopping_) return;
            xcb_keycode_t key = watched_key_;
            for (;;) {
                if (cv_.wait_for(lock, kReleasePoll, [this] { return stopping_; })) return;
                lock.unlock();
                bool down = key_is_down(key);
                lock.lock();
                if (!down) break;
            }
            // The release is dated by the server's stamp of the key going up, once the
            // event thread has read it; failing that, by how long the key was seen down,
            // on the press's clock.
            const std::uint64_t seen_down_for = steady_ms() - watched_press_seen_;
            cv_.wait_for(lock, kReleaseEventWait, [this] { return stopping_ || key_up_at_ > watched_press_at_; });
            if (stopping_) return;
            const std::uint64_t at =
                key_up_at_ > watched_press_at_ ? key_up_at_ : watched_press_at_ + seen_down_for;
            ports::HotKeyHandler handler = std::move(watched_handler_);
            bool current = watched_generation_ == generation_;
            last_release_at_ = at;
            release_pending_ = false;
            watching_ = false;
            if (current && handler) {
                lock.unlock();
                handler(ports::HotKeyState::released, at);
                lock.lock();
            }
        }
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    ModifierMasks masks_;
    int wake_[2] = {-1, -1};

    std::mutex register_mutex_;  // one registration change at a time
    std::mutex mutex_;           // everything below
    std::condition_variable cv_;
    std::optional<Grab> grab_;
    std::uint64_t generation_ = 0;
    bool stopping_ = false;
    bool watching_ = false;  // a press was reported and its release is not yet
    bool release_pending_ = false;
    xcb_keycode_t watched_key_ = 0;
    std::uint64_t watched_generation_ = 0;
    ports::HotKeyHandler watched_handler_;
    ServerClock server_clock_;
    std::uint64_t watched_press_at_ = 0;    // the watched press, on the server clock
    std::uint64_t watched_press_seen_ = 0;  // when it was read, on the steady clock
    std::deque<PendingPress> presses_;  // reported, their handlers not yet called
    std::uint64_t key_up_at_ = 0;       // the stamp of the watched key's latest going up
    std::uint64_t last_release_at_ = 0;
};

// What the program holds: stopping the service when it goes.
class X11HotKeysHandle final : public ports::HotKeys {
public:
    X11HotKeysHandle() : service_(std::make_shared<X11HotKeys>()) { service_->start(); }
    ~X11HotKeysHandle() override { service_->stop(); }
    Outcome register_hot_key(const ports::HotKeyCombo& combo, ports::HotKeyHandler handler) override {
        return service_->register_hot_key(combo, std::move(handler));
    }
    Outcome unregister_all() override { return service_->unregister_all(); }
    void while_released(const std::function<void()>& type_keys) override { service_->while_released(type_keys); }

private:
    std::shared_ptr<X11HotKeys> service_;
};

}  // namespace

std::optional<unsigned> x11_keycode_for(std::string_view key_code) {
    if (key_code.empty()) return std::nullopt;
    for (const NamedKey& key : kKeys)
        if (key.name == key_code) return key.input_code + 8;
    return std::nullopt;
}

std::unique_ptr<ports::HotKeys> make_x11_hot_keys() { return std::make_unique<X11HotKeysHandle>(); }

}  // namespace tov::platform
