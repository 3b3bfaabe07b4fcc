// Paste keystrokes on wlroots compositors: one virtual keyboard for the life of the
// program that carries the user's own keymap (the one the seat hands its clients, taken
// over again whenever it changes), Ctrl+V typed by the key that types "v" in it. XTest
// stays for X11 windows.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/ports/key_sender.h"

namespace tov::platform {

struct VirtualKeyboardPasteSetup {
    ports::KeySender* x11 = nullptr;   // for X11 targets
    std::function<bool()> x11_target;  // whether an X11 window has the focus
    // Told once, on the first paste that could not be delivered: why.
    std::function<void(const std::string&)> on_first_failure;
};

// Connects to $WAYLAND_DISPLAY and makes the device at once.
std::unique_ptr<ports::KeySender> make_virtual_keyboard_key_sender(VirtualKeyboardPasteSetup setup);

}  // namespace tov::platform
