// Which desktop session the program runs in, and so which implementation serves each
// desktop service. Decided once at start from the session's environment.
#pragma once

#include <optional>
#include <string>

namespace tov {

// The variables the decision reads, as they stand (an unset one is empty).
struct SessionEnvironment {
    std::string session_type;     // XDG_SESSION_TYPE
    std::string wayland_display;  // WAYLAND_DISPLAY
    std::string display;          // DISPLAY
    std::string current_desktop;  // XDG_CURRENT_DESKTOP, entries joined by ':'
    std::string sway_socket;      // SWAYSOCK
};

// What the desktop's portals offer, found out at start; both false outside Wayland.
struct PortalOffer {
    bool global_shortcuts = false;
    bool remote_desktop = false;
    // The front end did not answer in time about GlobalShortcuts (a cold start at a busy
    // log-in): it is asked again in the background.
    bool global_shortcuts_pending = false;
};

// What the Wayland compositor offers its clients, found out at start.
struct CompositorOffer {
    // The interface name of its data-control protocol, empty when it has none.
    std::string data_control;
    bool virtual_keyboard = false;   // zwp_virtual_keyboard_manager_v1
    bool foreign_toplevels = false;  // zwlr_foreign_toplevel_manager_v1
    // XWayland's CLIPBOARD can be watched beside the data-control protocol.
    bool xwayland_clipboard = false;
};

enum class SessionKind { x11, wayland };

struct SessionChoice {
    SessionKind kind = SessionKind::x11;
    // "GNOME", "KDE", or the desktop's own first name ("sway"); empty when unnamed.
    std::string desktop;
    // The windows, the clipboard and the X11 services need an X display: the session's
    // own, or XWayland's.
    bool has_x_display = false;
    // Through the portal once the desktop confirms the binding; an X11 grab serves X11
    // windows in every Wayland session until then (and for good where no portal binds).
    bool shortcut_through_portal = false;
    bool shortcut_portal_pending = false;  // taken when the front end answers later
    bool paste_through_portal = false;
    // The data-control protocol the clipboard goes through; empty: through XWayland.
    std::string clipboard_protocol;
    // XWayland's clipboard watched beside it, for copies of X11 applications that the
    // compositor passes on only while an X11 window has the focus.
    bool clipboard_also_xwayland = false;
    bool paste_through_virtual_keyboard = false;
    // Where no X11 window has the focus: the focused window's process through sway's
    // IPC, the activated toplevel's app id through the compositor's list.
    bool focused_app_through_sway = false;
    bool focused_app_through_toplevels = false;
};

SessionEnvironment read_session_environment();

SessionChoice choose_session(const SessionEnvironment& env, const PortalOffer& offer,
                             const CompositorOffer& compositor = {});

// The one line for standard error that says what serves what.
std::string describe_session_choice(const SessionChoice& choice);

// Why the program cannot run in this session, with what to do; nothing when it can.
std::optional<std::string> session_refusal(const SessionChoice& choice);

}  // namespace tov
