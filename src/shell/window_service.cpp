// The pages' window service: "plugin:window|<command>" with {"label": window} (the
// calling window when no label is given).
#include "core/window_labels.h"
#include "shell/shell_state.h"

namespace tov {
namespace {

constexpr std::string_view kPrefix = "plugin:window|";

// Moves the window with the mouse from the press that the page reacted to; a press
// that is already over does nothing.
void start_dragging(ShellWindow& w) {
    if (!w.has_press || !w.window || !pointer_button_held(w.window, w.press_button)) return;
    // The window manager's grab for the move takes the keyboard focus until the release;
    // that is no focus loss for the page.
    w.moving = true;
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), static_cast<gint>(w.press_button),
                               static_cast<gint>(w.press_x_root), static_cast<gint>(w.press_y_root), w.press_time);
}

// The settings window, closed while it had the keyboard, hands it back to a history
// window still showing: nothing else of the program would take it, and without it the
// history window neither hears keys nor hides when the user clicks elsewhere.
void return_focus_to_history(ShellState& shell, const ShellWindow& hidden, bool had_focus) {
    if (!had_focus || hidden.label == kMainWindow) return;
    ShellWindow* history = find_shell_window(shell, kMainWindow);
    if (history && history->visible) focus_shell_window(shell, *history);
}

nlohmann::json size_of(int width, int height) { return {{"height", height}, {"width", width}}; }

}  // namespace

std::optional<CommandResult> window_service(ShellState& shell, ShellWindow& caller, std::string_view command,
                                            const nlohmann::json& args) {
    if (!command.starts_with(kPrefix)) return std::nullopt;
    const std::string_view op = command.substr(kPrefix.size());

    if (op == "get_all_windows") {
        nlohmann::json labels = nlohmann::json::array();
        for (auto& w : shell.windows) labels.push_back(w->label);
        return CommandResult::success(std::move(labels));
    }

    std::string label = caller.label;
    if (auto it = args.find("label"); it != args.end() && !it->is_null()) {
        if (!it->is_string()) return CommandResult::failure("invalid args `label` for command `" + std::string(op) + "`");
        label = it->get<std::string>();
    }
    ShellWindow* w = find_shell_window(shell, label);

    // Commands of this service that the program answers; any other name is unknown.
    static const std::set<std::string_view> kKnown = {
        "hide",          "show",          "set_focus",        "close",          "is_visible",
        "is_focused",    "start_dragging", "internal_toggle_maximize", "title", "is_decorated",
        "is_resizable",  "is_always_on_top", "is_closable",   "is_maximizable", "is_minimizable",
        "is_maximized",  "is_minimized",  "is_fullscreen",    "is_enabled",     "inner_size",
        "outer_size",    "inner_position", "outer_position",  "scale_factor"};
    if (!kKnown.count(op)) return std::nullopt;
    if (!w) return CommandResult::failure("window not found: " + label);
    GtkWindow* gw = GTK_WINDOW(w->window);

    if (op == "hide") {
        const bool had_focus = w->page_focused;
        hide_shell_window(shell, *w);
        return_focus_to_history(shell, *w, had_focus);
        return CommandResult::success();
    }
    if (op == "show") {
        show_shell_window(shell, *w);
        if (w->definition.focus) focus_shell_window(shell, *w);
        return CommandResult::success();
    }
    if (op == "set_focus") {
        focus_shell_window(shell, *w);
        return CommandResult::success();
    }
    if (op == "close") {
        close_shell_window(shell, *w);
        return CommandResult::success();
    }
    if (op == "is_visible") return CommandResult::success(w->visible);
    if (op == "is_focused") return CommandResult::success(w->page_focused);
    if (op == "start_dragging") {
        start_dragging(*w);
        return CommandResult::success();
    }
    if (op == "internal_toggle_maximize") {
        // A window of fixed size stays as it is.
        if (gtk_window_get_resizable(gw)) {
            if (gtk_window_is_maximized(gw))
                gtk_window_unmaximize(gw);
            else
                gtk_window_maximize(gw);
        }
        return CommandResult::success();
    }
    if (op == "title") return CommandResult::success(std::string(gtk_window_get_title(gw) ? gtk_window_get_title(gw) : ""));
    if (op == "is_decorated") return CommandResult::success(bool(gtk_window_get_decorated(gw)));
    if (op == "is_resizable") return CommandResult::success(bool(gtk_window_get_resizable(gw)));
    if (op == "is_always_on_top") return CommandResult::success(w->definition.always_on_top);
    if (op == "is_closable") return CommandResult::success(bool(gtk_window_get_deletable(gw)));
    if (op == "is_maximizable") return CommandResult::success(bool(gtk_window_get_resizable(gw)));
    if (op == "is_minimizable") return CommandResult::success(true);
    if (op == "is_maximized") return CommandResult::success(bool(gtk_window_is_maximized(gw)));
    if (op == "is_minimized") {
        GdkWindow* gdk_window = gtk_widget_get_window(w->window);
        const bool iconified = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
        return CommandResult::success(iconified);
    }
    if (op == "is_fullscreen") {
        GdkWindow* gdk_window = gtk_widget_get_window(w->window);
        const bool full = gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN);
        return CommandResult::success(full);
    }
    if (op == "is_enabled") return CommandResult::success(bool(gtk_widget_get_sensitive(w->window)));
    const int scale = gtk_widget_get_scale_factor(w->window);
    if (op == "scale_factor") return CommandResult::success(scale);
    if (op == "inner_size" || op == "outer_size") {
        int width = 0, height = 0;
        gtk_window_get_size(gw, &width, &height);
        return CommandResult::success(size_of(width * scale, height * scale));
    }
    // inner_position, outer_position
    int x = 0, y = 0;
    gtk_window_get_position(gw, &x, &y);
    return CommandResult::success(nlohmann::json{{"x", x * scale}, {"y", y * scale}});
}

}  // namespace tov
