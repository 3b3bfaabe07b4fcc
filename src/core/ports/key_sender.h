// Synthetic keyboard input into the application that has the focus.
#pragma once

namespace tov::ports {

struct KeySender {
    virtual ~KeySender() = default;
    // Control down, a press and release of the key that types "v" in the current
    // keyboard layout, Control up. Failures are ignored.
    virtual void send_paste_keystroke() = 0;
};

}  // namespace tov::ports
