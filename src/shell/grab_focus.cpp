#include "shell/grab_focus.h"

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include <optional>

namespace tov {
namespace {

struct GrabFocusFilter {
    ShellState* shell = nullptr;
    int xi_opcode = -1;  // -1: the server has no XInput 2
};

// The mode and window of a focus event, core or XInput 2 (GDK reads the focus through
// XInput 2 where the server has it). Nothing for any other event.
struct FocusEvent {
    int* mode = nullptr;  // in the event itself, so that it can be changed there
    int detail = 0;
    Window window = 0;
};

std::optional<FocusEvent> focus_event(XEvent* xevent, int xi_opcode) {
    if (xevent->type == FocusIn || xevent->type == FocusOut)
        return FocusEvent{&xevent->xfocus.mode, xevent->xfocus.detail, xevent->xfocus.window};
    if (xevent->type != GenericEvent || xi_opcode < 0) return std::nullopt;
    XGenericEventCookie& cookie = xevent->xcookie;
    if (cookie.extension != xi_opcode || !cookie.data) return std::nullopt;
    if (cookie.evtype != XI_FocusIn && cookie.evtype != XI_FocusOut) return std::nullopt;
    auto* focus = static_cast<XIFocusInEvent*>(cookie.data);
    return FocusEvent{&focus->mode, focus->detail, focus->event};
}

ShellWindow* shell_window_of(ShellState& shell, Window xid) {
    GdkWindow* gdk_window = gdk_x11_window_lookup_for_display(gdk_display_get_default(), xid);
    if (!gdk_window) return nullptr;
    GdkWindow* toplevel = gdk_window_get_toplevel(gdk_window);
    for (const auto& w : shell.windows)
        if (w->window && gtk_widget_get_window(w->window) == toplevel) return w.get();
    return nullptr;
}

// The focus moves to or from the window itself, not only between its inner windows or
// with the pointer.
bool moves_window_focus(int detail) {
    return detail == NotifyAncestor || detail == NotifyVirtual || detail == NotifyNonlinear ||
           detail == NotifyNonlinearVirtual;
}

GdkFilterReturn on_x_event(GdkXEvent* raw, GdkEvent*, gpointer data) {
    auto* filter = static_cast<GrabFocusFilter*>(data);
    std::optional<FocusEvent> focus = focus_event(static_cast<XEvent*>(raw), filter->xi_opcode);
    if (!focus) return GDK_FILTER_CONTINUE;
    ShellWindow* w = shell_window_of(*filter->shell, focus->window);
    if (!w) return GDK_FILTER_CONTINUE;
    const int mode = *focus->mode;
    // A grab starting or ending: the focus stays where it was. A move of the window by
    // the window manager, which holds such a grab, is over once it ends.
    if (mode == NotifyUngrab || mode == XINotifyPassiveUngrab) w->moving = false;
    if (mode == NotifyGrab || mode == NotifyUngrab || mode == XINotifyPassiveGrab || mode == XINotifyPassiveUngrab)
        return GDK_FILTER_REMOVE;
    // The focus really moved while a grab was held; GDK, which took the grab's start as
    // the loss, would pass this on as nothing.
    if (mode == NotifyWhileGrabbed && moves_window_focus(focus->detail)) *focus->mode = NotifyNormal;
    return GDK_FILTER_CONTINUE;
}

}  // namespace

void ignore_grab_focus_changes(ShellState& shell) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return;
    auto* filter = new GrabFocusFilter{&shell, -1};  // lives as long as the display
    int event = 0, error = 0;
    if (!XQueryExtension(gdk_x11_display_get_xdisplay(display), "XInputExtension", &filter->xi_opcode, &event, &error))
        filter->xi_opcode = -1;
    gdk_window_add_filter(nullptr, on_x_event, filter);
}

}  // namespace tov
