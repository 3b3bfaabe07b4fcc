// Synthetic Ctrl+V through the XTest extension. `X11KeySender()` holds nothing: each
// keystroke opens a short connection to $DISPLAY, so paste threads need no sharing.
#pragma once

#include "core/ports/key_sender.h"

namespace tov::platform {

class X11KeySender : public ports::KeySender {
public:
    X11KeySender() = default;
    void send_paste_keystroke() override;
};

}  // namespace tov::platform
