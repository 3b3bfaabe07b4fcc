// The focused application on wlroots compositors. An X11 window with the focus is asked
// through X11 as on an X11 desktop; otherwise sway's IPC names the focused window's
// process (its executable, as on X11), and where that gives nothing the compositor's
// list of toplevels (zwlr_foreign_toplevel_manager_v1) names the activated one's app id,
// which the excluded names are matched against instead.
#pragma once

#include <memory>
#include <string>

#include "core/ports/foreground_app.h"

namespace tov::platform {

class ForeignToplevels;

struct WaylandForegroundSetup {
    // Asked first: it names the program of an X11 window with the focus, and nothing
    // while a Wayland window has it.
    ports::ForegroundApp* x11 = nullptr;
    std::string sway_socket;  // SWAYSOCK; empty outside sway
    ForeignToplevels* toplevels = nullptr;  // where the compositor lists its windows
};

// Any thread may ask.
std::unique_ptr<ports::ForegroundApp> make_wayland_foreground_app(WaylandForegroundSetup setup);

}  // namespace tov::platform
