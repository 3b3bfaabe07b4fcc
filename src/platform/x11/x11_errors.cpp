/*
 * A mutex-guarded set of connections decides what the one installed handler does with an error;
 * opening a connection adds it to the set, closing removes it.
 */
#include "platform/x11/x11_errors.h"

#include <mutex>
#include <set>

namespace tov::platform {

namespace {

std::mutex g_mutex;
std::set<Display*> g_own;
XErrorHandler g_previous = nullptr;
bool g_installed = false;

int on_x_error(Display* display, XErrorEvent* event) {
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_own.count(display)) return 0;
        previous = g_previous;
    }
    return previous ? previous(display, event) : 0;
}

}  // namespace

Display* open_own_display() {
    static std::once_flag threads_once;
    std::call_once(threads_once, [] { XInitThreads(); });
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_own.insert(display);
    // Installed once: a second XSetErrorHandler would return on_x_error as the previous handler,
    // and an error on a foreign connection would then make it call itself without end.
    if (!g_installed) {
        g_previous = XSetErrorHandler(on_x_error);
        g_installed = true;
    }
    return display;
}

void close_own_display(Display* display) {
    if (!display) return;
    XCloseDisplay(display);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_own.erase(display);
}

}  // namespace tov::platform
