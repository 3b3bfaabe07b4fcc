#include "platform/x11/x11_key_sender.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <string>
#include <vector>

#include "platform/terminal_paste_keys.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_paste_target.h"
#include "platform/x11/x11_primary_copy.h"

namespace tov::platform {
namespace {

// The WM_CLASS parts (instance, class) of the window the window manager calls active.
std::vector<std::string> active_window_class(Display* d) {
    const Window active = x11_active_window(d);
    std::vector<std::string> names;
    if (active == None) return names;
    // The window may be gone by now; errors on our own connection are ignored.
    XClassHint hint{nullptr, nullptr};
    if (XGetClassHint(d, active, &hint)) {
        if (hint.res_name) names.emplace_back(hint.res_name);
        if (hint.res_class) names.emplace_back(hint.res_class);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
    }
    return names;
}

struct Chord {
    std::vector<KeySym> held;  // pressed in order, released in reverse
    KeySym key = NoSymbol;
};

Chord chord_for(PasteKeystroke stroke) {
    switch (stroke) {
    case PasteKeystroke::control_shift_v:
        return {{XK_Control_L, XK_Shift_L}, XK_v};
    case PasteKeystroke::shift_insert:
        return {{XK_Shift_L}, XK_Insert};
    case PasteKeystroke::control_v:
        break;
    }
    return {{XK_Control_L}, XK_v};
}

void type_chord(Display* d, const Chord& chord) {
    std::vector<KeyCode> held;
    for (KeySym sym : chord.held)
        if (KeyCode code = XKeysymToKeycode(d, sym)) held.push_back(code);
    for (KeyCode code : held) XTestFakeKeyEvent(d, code, True, CurrentTime);
    // The keycode that carries the key's symbol in the keyboard mapping now in force.
    if (KeyCode key = XKeysymToKeycode(d, chord.key)) {
        XTestFakeKeyEvent(d, key, True, CurrentTime);
        XTestFakeKeyEvent(d, key, False, CurrentTime);
    }
    for (auto it = held.rbegin(); it != held.rend(); ++it) XTestFakeKeyEvent(d, *it, False, CurrentTime);
    XSync(d, False);
}

}  // namespace

X11KeySender::X11KeySender(ports::HotKeys* own_shortcut)
    : own_shortcut_(own_shortcut), primary_(std::make_unique<X11PrimaryCopy>()) {}

X11KeySender::~X11KeySender() = default;

void X11KeySender::send_paste_keystroke() {
    Display* d = open_own_display();
    if (!d) return;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
        const PasteKeystroke stroke = paste_keystroke_for(active_window_class(d));
        // Shift+Insert would paste whatever else PRIMARY holds: with no text to put
        // there (a picture entry), a terminal gets no key at all.
        if (stroke != PasteKeystroke::shift_insert || primary_->copy_clipboard_text()) {
            const Chord chord = chord_for(stroke);
            if (own_shortcut_)
                own_shortcut_->while_released([&] { type_chord(d, chord); });
            else
                type_chord(d, chord);
        }
    }
    close_own_display(d);
}

}  // namespace tov::platform
