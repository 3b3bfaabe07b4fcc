// What a paste needs to know from the X server: which window is active (its class picks
// the paste key), and in a Wayland session from XWayland whether an X11 window has the
// focus (then XTest reaches it) and the key codes of Control and of the key that types
// "v", which XWayland numbers as the compositor does, plus 8.
#pragma once

#include <optional>

struct _XDisplay;  // Xlib's Display, kept out of this header

namespace tov::platform {

// _NET_ACTIVE_WINDOW names a window: an X11 application has the focus.
bool x11_window_has_focus();

// The window _NET_ACTIVE_WINDOW names, asked on this connection; 0 when none.
unsigned long x11_active_window(_XDisplay* display);

struct PasteKeyCodes {
    int control = 0;  // evdev key codes, as the portals take them
    int v = 0;
};

std::optional<PasteKeyCodes> paste_key_codes();

}  // namespace tov::platform
