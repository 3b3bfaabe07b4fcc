// Paste keystrokes on wlroots compositors: one virtual keyboard for the life of the
// program that carries the user's own keymap (the one the seat hands its clients, taken
// over again whenever it changes), Ctrl+V typed by the key that types "v" in it, or
// Ctrl+Shift+V where the focused window's app id names a terminal (terminal_paste_keys.h).
// XTest stays for X11 windows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/ports/hot_keys.h"
#include "core/ports/key_sender.h"

namespace tov::platform {

struct VirtualKeyboardPasteSetup {
    ports::KeySender* x11 = nullptr;   // for X11 targets
    std::function<bool()> x11_target;  // whether an X11 window has the focus
    // The app id of the Wayland window with the focus, as the compositor says it now;
    // without it every Wayland window gets Ctrl+V.
    std::function<std::string()> focused_app_id;
    // The program's shortcut service: its grab is let go while the keys are typed.
    ports::HotKeys* own_shortcut = nullptr;
    // Told once, on the first paste that could not be delivered: why.
    std::function<void(const std::string&)> on_first_failure;
};

// Connects to $WAYLAND_DISPLAY and makes the device at once.
std::unique_ptr<ports::KeySender> make_virtual_keyboard_key_sender(VirtualKeyboardPasteSetup setup);

}  // namespace tov::platform
