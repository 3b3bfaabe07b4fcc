#include "app/session_choice.h"

#include <cstdlib>
#include <string_view>

namespace tov {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// XDG_CURRENT_DESKTOP lists names from the most to the least specific ("ubuntu:GNOME");
// the known families are named by their family, anything else by its first name.
std::string desktop_name(std::string_view list) {
    std::string first;
    while (!list.empty()) {
        const std::size_t colon = list.find(':');
        std::string_view entry = list.substr(0, colon);
        if (entry == "GNOME" || entry == "GNOME-Classic" || entry == "GNOME-Flashback") return "GNOME";
        if (entry == "KDE") return "KDE";
        if (first.empty()) first = entry;
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return first;
}

}  // namespace

SessionEnvironment read_session_environment() {
    SessionEnvironment env;
    env.session_type = variable("XDG_SESSION_TYPE");
    env.wayland_display = variable("WAYLAND_DISPLAY");
    env.display = variable("DISPLAY");
    env.current_desktop = variable("XDG_CURRENT_DESKTOP");
    env.sway_socket = variable("SWAYSOCK");
    return env;
}

SessionChoice choose_session(const SessionEnvironment& env, const PortalOffer& offer,
                             const CompositorOffer& compositor) {
    SessionChoice choice;
    // The session type names the session where it is set; a terminal or a nested start
    // often has none, and then a Wayland display to connect to decides.
    if (env.session_type == "wayland") choice.kind = SessionKind::wayland;
    else if (env.session_type == "x11") choice.kind = SessionKind::x11;
    else choice.kind = env.wayland_display.empty() ? SessionKind::x11 : SessionKind::wayland;
    choice.desktop = desktop_name(env.current_desktop);
    choice.has_x_display = !env.display.empty();
    if (choice.kind == SessionKind::wayland) {
        choice.shortcut_through_portal = offer.global_shortcuts;
        choice.shortcut_portal_pending = !offer.global_shortcuts && offer.global_shortcuts_pending;
        // KDE keeps its virtual keyboards for input methods: there the portal pastes.
        choice.paste_through_virtual_keyboard = compositor.virtual_keyboard && choice.desktop != "KDE";
        choice.paste_through_portal = offer.remote_desktop && !choice.paste_through_virtual_keyboard;
        choice.focused_app_through_sway = !env.sway_socket.empty();
        choice.focused_app_through_toplevels = compositor.foreign_toplevels;
        // XWayland passes the clipboard of KWin and the wlroots compositors only while
        // an X11 window has the focus: their data-control protocol sees every copy of a
        // Wayland application, XWayland's own clipboard those of X11 applications.
        choice.clipboard_protocol = compositor.data_control;
        choice.clipboard_also_xwayland =
            !compositor.data_control.empty() && choice.has_x_display && compositor.xwayland_clipboard;
    }
    return choice;
}

std::string describe_session_choice(const SessionChoice& choice) {
    if (choice.kind == SessionKind::x11) return "X11 session: clipboard, shortcut and paste through X11";
    std::string out = "Wayland session";
    if (!choice.desktop.empty()) out += " (" + choice.desktop + ")";
    if (choice.clipboard_protocol.empty()) out += ": windows and clipboard through XWayland";
    else {
        out += ": windows through XWayland, clipboard through the compositor's data-control protocol (" +
               choice.clipboard_protocol + ")";
        if (choice.clipboard_also_xwayland) out += " and XWayland's for X11 applications";
    }
    constexpr const char* kUntilBound = " (and through an X11 grab for X11 windows until the desktop confirms its binding)";
    if (choice.shortcut_through_portal && choice.paste_through_portal) {
        out += ", shortcut and paste through the desktop portal";
        out += kUntilBound;
    } else {
        if (choice.shortcut_through_portal) out += std::string(", shortcut through the desktop portal") + kUntilBound;
        else if (choice.shortcut_portal_pending)
            out += ", shortcut through XWayland only while an X11 window has the focus, until the desktop portal "
                   "answers (it did not in time at start; its shortcut is taken when it does)";
        else
            out += ", shortcut through XWayland only while an X11 window has the focus "
                   "(bind a shortcut of the desktop to the command tovarine for the rest)";
        if (choice.paste_through_virtual_keyboard) out += ", paste through a virtual keyboard";
        else if (choice.paste_through_portal) out += ", paste through the desktop portal";
        else out += ", paste into X11 applications only";
    }
    if (choice.focused_app_through_sway && choice.focused_app_through_toplevels)
        out += ", focused application through sway's IPC and the compositor's list of windows";
    else if (choice.focused_app_through_sway) out += ", focused application through sway's IPC";
    else if (choice.focused_app_through_toplevels) out += ", focused application through the compositor's list of windows";
    return out;
}

std::optional<std::string> session_refusal(const SessionChoice& choice) {
    if (choice.has_x_display) return std::nullopt;
    if (choice.kind == SessionKind::wayland)
        return "this Wayland session has no XWayland (DISPLAY is not set); Tovarine's windows and clipboard "
               "need it. Turn XWayland on for the desktop (or install the xwayland package) and start "
               "Tovarine again";
    return "no X display to connect to (DISPLAY is not set); start Tovarine inside a desktop session";
}

}  // namespace tov
