/*
 * Follows two properties, from the root window to the active window and on to its process id; a
 * missing or zero value at either step yields nothing. The mutex is held throughout, so callers
 * take turns on one connection.
 */
#include "platform/x11/x11_foreground_app.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "platform/process_executable.h"
#include "platform/x11/x11_errors.h"

namespace tov::platform {

namespace {

// The first 32-bit item of a window property of the given type; nothing when absent.
std::optional<unsigned long> first_item(Display* d, Window w, const char* name, Atom type) {
    Atom prop = XInternAtom(d, name, False);
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A window closed since it was read as the active one makes this fail with BadWindow; the
    // connection is one of our own, so the error does not end the process.
    if (XGetWindowProperty(d, w, prop, 0, 1, False, type, &actual, &format, &count, &after, &data) != Success)
        return std::nullopt;
    std::optional<unsigned long> out;
    // Xlib hands out items of format 32 as unsigned longs, even where a long has 64 bits.
    if (data && actual == type && format == 32 && count >= 1) out = reinterpret_cast<unsigned long*>(data)[0];
    if (data) XFree(data);
    return out;
}

}  // namespace

X11ForegroundApp::X11ForegroundApp() = default;

X11ForegroundApp::~X11ForegroundApp() { close_own_display(static_cast<Display*>(display_)); }

std::optional<std::string> X11ForegroundApp::executable_path() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!display_) display_ = open_own_display();
    auto* d = static_cast<Display*>(display_);
    if (!d) return std::nullopt;
    auto active = first_item(d, DefaultRootWindow(d), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (!active || *active == 0) return std::nullopt;
    auto pid = first_item(d, static_cast<Window>(*active), "_NET_WM_PID", XA_CARDINAL);
    if (!pid || *pid == 0) return std::nullopt;
    return process_executable(*pid);
}

}  // namespace tov::platform
