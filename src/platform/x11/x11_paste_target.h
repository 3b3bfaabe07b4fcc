// What a paste in a Wayland session needs to know from XWayland: whether an X11 window
// has the focus (then XTest reaches it), and the key codes of Control and of the key
// that types "v", which XWayland numbers as the compositor does, plus 8.
#pragma once

#include <optional>

namespace tov::platform {

// _NET_ACTIVE_WINDOW names a window: an X11 application has the focus.
bool x11_window_has_focus();

struct PasteKeyCodes {
    int control = 0;  // evdev key codes, as the portals take them
    int v = 0;
};

std::optional<PasteKeyCodes> paste_key_codes();

}  // namespace tov::platform
