/*
 * Asks the owner of CLIPBOARD_MANAGER to save our clipboard, over a connection opened and closed
 * within the call. Both selection owners are checked first; then one conversion request goes out,
 * and a loop waits for the SelectionNotify that answers it. The call blocks meanwhile, so
 * our_window has to be served from another thread.
 */
#include "platform/x11/x11_clipboard_handover.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include "platform/x11/x11_errors.h"

namespace tov::platform {

HandoverResult hand_clipboard_to_manager(unsigned long our_window, std::chrono::milliseconds limit) {
    if (our_window == 0) return HandoverResult::not_ours;
    Display* display = open_own_display();
    if (!display) return HandoverResult::no_manager;
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom save_targets = XInternAtom(display, "SAVE_TARGETS", False);
    const Atom property = XInternAtom(display, "TOV_SAVE_TARGETS", False);
    HandoverResult result = HandoverResult::timed_out;
    const Window manager_owner = XGetSelectionOwner(display, manager);
    // Where we are the manager ourselves, there is nobody to hand over to.
    if (manager_owner == None || manager_owner == our_window) {
        result = HandoverResult::no_manager;
    } else if (XGetSelectionOwner(display, clipboard) != our_window) {
        result = HandoverResult::not_ours;
    } else {
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XConvertSelection(display, manager, save_targets, property, window, CurrentTime);
        XFlush(display);
        const auto end = std::chrono::steady_clock::now() + limit;
        bool done = false;
        while (!done) {
            // Xlib's queue is emptied before poll, which sees only the socket: an event already
            // read into the queue would not wake it.
            while (!done && XPending(display) > 0) {
                XEvent ev;
                XNextEvent(display, &ev);
                if (ev.type == SelectionNotify && ev.xselection.selection == manager &&
                    ev.xselection.target == save_targets) {
                    // A SelectionNotify without a property is how a selection owner says it
                    // refused the conversion.
                    result = ev.xselection.property == None ? HandoverResult::refused : HandoverResult::saved;
                    done = true;
                }
            }
            if (done) break;
            // The end is fixed, so unrelated events do not prolong the wait: with a limit of 500
            // ms and such an event at 120, the next poll gets at most 380.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{ConnectionNumber(display), POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) < 0) break;
        }
        XDestroyWindow(display, window);
    }
    close_own_display(display);
    return result;
}

}  // namespace tov::platform
