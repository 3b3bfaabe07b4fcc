#include "platform/wayland/virtual_keyboard_paste.h"

#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/terminal_paste_keys.h"
#include "platform/wayland/paste_keymap.h"
#include "platform/wayland/wayland_worker.h"
#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace tov::platform {
namespace {

// Keymaps are some tens of kilobytes; a larger one is not taken.
constexpr std::uint32_t kKeymapLimit = 4u << 20;
constexpr auto kPasteWait = std::chrono::seconds(2);

std::uint32_t now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

class VirtualKeyboardKeySender final : public ports::KeySender {
public:
    explicit VirtualKeyboardKeySender(VirtualKeyboardPasteSetup setup)
        : setup_(std::move(setup)),
          worker_("tov-wl-keyboard", "the virtual keyboard", [this](wl_display* display) { start(display); },
                  [this](wl_display*) { stop(); }) {}

    void send_paste_keystroke() override {
        if (setup_.x11 && setup_.x11_target && setup_.x11_target()) {
            setup_.x11->send_paste_keystroke();
            return;
        }
        const PasteKeystroke stroke = setup_.focused_app_id ? paste_keystroke_for({setup_.focused_app_id()})
                                                            : PasteKeystroke::control_v;
        // The terminals that paste with Shift+Insert paste the primary selection, which
        // for a Wayland window nothing here sets (XWayland keeps its PRIMARY to X11
        // windows): the key would paste whatever else it holds, so none is typed.
        if (stroke == PasteKeystroke::shift_insert)
            return tell_once("the terminal pastes the primary selection with Shift+Insert, which the program "
                             "does not set for Wayland windows");
        auto error = std::make_shared<std::optional<std::string>>("no Wayland display to connect to");
        bool done = false;
        const auto type = [&] {
            done = worker_.run([this, error, stroke](wl_display* display) { *error = paste(display, stroke); },
                               kPasteWait);
        };
        // The terminal's paste key may be the program's own shortcut.
        if (setup_.own_shortcut)
            setup_.own_shortcut->while_released(type);
        else
            type();
        if (!done) return tell_once(worker_.connected() ? "the compositor did not answer" : **error);
        if (*error) tell_once(**error);
    }

private:
    void tell_once(const std::string& reason) {
        if (told_.exchange(true) || !setup_.on_first_failure) return;
        setup_.on_first_failure(reason);
    }

    // From here on the worker's thread only (and start, before it runs).
    void start(wl_display* display) {
        registry_ = wl_display_get_registry(display);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        // The globals, then the seat's keyboard, then the keymap it sends.
        for (int i = 0; i < 3; ++i) wl_display_roundtrip(display);
        if (!manager_ || !seat_) return;
        device_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
        // A seat without a keyboard has told no keymap: the device starts with the one
        // the compositor itself would make, until the seat tells its own.
        upload(seat_keymap_.empty() ? default_keymap_text() : seat_keymap_);
        wl_display_roundtrip(display);
    }

    // Also when the connection was lost: start makes them anew on the next one.
    void stop() {
        if (device_) zwp_virtual_keyboard_v1_destroy(device_);
        if (keyboard_) wl_keyboard_destroy(keyboard_);
        if (manager_) zwp_virtual_keyboard_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        device_ = nullptr;
        keyboard_ = nullptr;
        manager_ = nullptr;
        seat_ = nullptr;
        registry_ = nullptr;
        uploaded_.clear();
    }

    std::optional<std::string> paste(wl_display* display, PasteKeystroke stroke) {
        if (wl_display_get_error(display)) return "the connection to the compositor was lost";
        if (!manager_) return "the compositor offers no virtual keyboard";
        if (!device_) return "the desktop has no seat to type on";
        // Made the seat's keyboard, the device has its keymap sent to every client, us
        // included: the one the compositor really gave it, which may be its own
        // configuration rather than what we handed it.
        zwp_virtual_keyboard_v1_modifiers(device_, 0, 0, 0, 0);
        if (wl_display_roundtrip(display) < 0) return "the connection to the compositor was lost";
        std::optional<PasteKeys> keys = paste_keys_in_keymap(uploaded_, stroke);
        if (!keys) return "the keyboard layout has no key that types \"v\"";
        const std::uint32_t time = now_ms();
        for (std::uint32_t code : keys->held)
            zwp_virtual_keyboard_v1_key(device_, time, code, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_modifiers(device_, keys->held_mask, 0, 0, keys->layout);
        zwp_virtual_keyboard_v1_key(device_, time, keys->key, WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(device_, time, keys->key, WL_KEYBOARD_KEY_STATE_RELEASED);
        for (auto code = keys->held.rbegin(); code != keys->held.rend(); ++code)
            zwp_virtual_keyboard_v1_key(device_, time, *code, WL_KEYBOARD_KEY_STATE_RELEASED);
        zwp_virtual_keyboard_v1_modifiers(device_, 0, 0, 0, keys->layout);
        if (wl_display_roundtrip(display) < 0) return "the connection to the compositor was lost";
        return std::nullopt;
    }

    void upload(const std::string& text) {
        if (!device_ || text.empty()) return;
        const int fd = memfd_create("tovarine-keymap", MFD_CLOEXEC);
        if (fd < 0) return;
        const std::size_t size = text.size() + 1;  // with its NUL, as keymaps travel
        std::size_t written = 0;
        while (written < size) {
            const ssize_t n = write(fd, text.c_str() + written, size - written);
            if (n <= 0) break;
            written += std::size_t(n);
        }
        if (written == size) {
            zwp_virtual_keyboard_v1_keymap(device_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, std::uint32_t(size));
            uploaded_ = text;
        }
        close(fd);
    }

    // The seat's keymap changed (another layout, another keyboard, or our own device's
    // sent back): the device takes it over unless it has it already.
    void on_keymap(std::uint32_t format, int fd, std::uint32_t size) {
        std::string text;
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && size <= kKeymapLimit) {
            void* data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (data != MAP_FAILED) {
                text.assign(static_cast<const char*>(data), strnlen(static_cast<const char*>(data), size));
                munmap(data, size);
            }
        }
        close(fd);
        if (text.empty()) return;
        seat_keymap_ = text;
        if (text != uploaded_) upload(text);
    }

    void on_capabilities(std::uint32_t capabilities) {
        const bool has_keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
        if (has_keyboard && !keyboard_) {
            keyboard_ = wl_seat_get_keyboard(seat_);
            wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
        } else if (!has_keyboard && keyboard_) {
            wl_keyboard_destroy(keyboard_);
            keyboard_ = nullptr;
        }
    }

    void on_global(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        if (!seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
            seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
            wl_seat_add_listener(seat_, &kSeatListener, this);
        } else if (!manager_ && std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
            manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
        }
    }

    static const wl_registry_listener kRegistryListener;
    static const wl_seat_listener kSeatListener;
    static const wl_keyboard_listener kKeyboardListener;

    const VirtualKeyboardPasteSetup setup_;
    std::atomic<bool> told_{false};
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* device_ = nullptr;
    std::string seat_keymap_;  // the last keymap the seat sent
    std::string uploaded_;     // the one the device was last handed
    WaylandWorker worker_;     // last: its thread starts once the rest exists
};

const wl_registry_listener VirtualKeyboardKeySender::kRegistryListener = {
    [](void* self, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
        static_cast<VirtualKeyboardKeySender*>(self)->on_global(registry, name, interface, version);
    },
    [](void*, wl_registry*, std::uint32_t) {},
};

const wl_seat_listener VirtualKeyboardKeySender::kSeatListener = {
    [](void* self, wl_seat*, std::uint32_t capabilities) {
        static_cast<VirtualKeyboardKeySender*>(self)->on_capabilities(capabilities);
    },
    [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener VirtualKeyboardKeySender::kKeyboardListener = {
    [](void* self, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
        static_cast<VirtualKeyboardKeySender*>(self)->on_keymap(format, fd, size);
    },
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
};

}  // namespace

std::unique_ptr<ports::KeySender> make_virtual_keyboard_key_sender(VirtualKeyboardPasteSetup setup) {
    return std::make_unique<VirtualKeyboardKeySender>(std::move(setup));
}

}  // namespace tov::platform
