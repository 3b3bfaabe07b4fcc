// Synthetic paste keystrokes through the XTest extension, into the window that has the
// focus: Ctrl+V, or the key its terminal emulator pastes with (terminal_paste_keys.h).
// Each keystroke opens a short connection to $DISPLAY, so paste threads need no sharing.
#pragma once

#include <memory>

#include "core/ports/hot_keys.h"
#include "core/ports/key_sender.h"

namespace tov::platform {

class X11PrimaryCopy;

class X11KeySender : public ports::KeySender {
public:
    // `own_shortcut`, where given, is the program's shortcut service: its grab is let go
    // while the keys are typed, since a terminal's paste key may be that very shortcut.
    explicit X11KeySender(ports::HotKeys* own_shortcut = nullptr);
    ~X11KeySender() override;
    void send_paste_keystroke() override;

private:
    ports::HotKeys* const own_shortcut_;
    const std::unique_ptr<X11PrimaryCopy> primary_;  // kept out of this header with Xlib
};

}  // namespace tov::platform
