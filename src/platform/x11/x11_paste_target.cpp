/*
 * Asks the X server which window is active and which keys type Control and "v"; the two functions
 * without a display parameter each open and close their own connection.
 */
#include "platform/x11/x11_paste_target.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/x11/x11_errors.h"

namespace tov::platform {

unsigned long x11_active_window(Display* d) {
    Atom prop = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long active = 0;
    // Xlib hands format 32 items over as unsigned longs, 64 bits wide on LP64, hence the cast
    // below.
    if (XGetWindowProperty(d, DefaultRootWindow(d), prop, 0, 1, False, XA_WINDOW, &actual, &format, &count, &after,
                           &data) == Success &&
        data && actual == XA_WINDOW && format == 32 && count == 1)
        active = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return active;
}

bool x11_window_has_focus() {
    Display* d = open_own_display();
    if (!d) return false;
    const bool focused = x11_active_window(d) != 0;
    close_own_display(d);
    return focused;
}

std::optional<PasteKeyCodes> paste_key_codes() {
    Display* d = open_own_display();
    if (!d) return std::nullopt;
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    const KeyCode v = XKeysymToKeycode(d, XK_v);
    close_own_display(d);
    // XKeysymToKeycode gives 0 for a symbol no key carries, so this check also keeps the
    // subtraction from going negative; X code 55 becomes 47.
    if (control < 8 || v < 8) return std::nullopt;
    return PasteKeyCodes{control - 8, v - 8};
}

}  // namespace tov::platform
