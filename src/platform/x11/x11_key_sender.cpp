#include "platform/x11/x11_key_sender.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/x11/x11_errors.h"

namespace tov::platform {

void X11KeySender::send_paste_keystroke() {
    Display* d = open_own_display();
    if (!d) return;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
        KeyCode control = XKeysymToKeycode(d, XK_Control_L);
        // The keycode that carries "v" in the keyboard mapping now in force.
        KeyCode v = XKeysymToKeycode(d, XK_v);
        if (control) XTestFakeKeyEvent(d, control, True, CurrentTime);
        if (v) {
            XTestFakeKeyEvent(d, v, True, CurrentTime);
            XTestFakeKeyEvent(d, v, False, CurrentTime);
        }
        if (control) XTestFakeKeyEvent(d, control, False, CurrentTime);
        XSync(d, False);
    }
    close_own_display(d);
}

}  // namespace tov::platform
