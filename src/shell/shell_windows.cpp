// Windows and their web views: creation from a window definition, show, hide, focus,
// close, and the page's focus notifications.
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

#include "core/app_paths.h"
#include "core/json_write.h"
#include "core/state_file.h"
#include "core/window_labels.h"
#include "shell/option_menu_scheme.h"
#include "shell/page_address.h"
#include "shell/shell_state.h"

namespace tov {
namespace {

struct WindowSignals {
    ShellState* shell;
    ShellWindow* window;
};

void set_page_focus(ShellWindow& w, bool focused) {
    if (w.page_focused == focused) return;
    w.page_focused = focused;
    deliver_event(w, focused ? kFocusEvent : kBlurEvent, nullptr);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto* s = static_cast<WindowSignals*>(data);
    s->window->moving = false;
    set_page_focus(*s->window, true);
    return FALSE;
}

// The focus goes, for a moment, to the window manager moving the window by its title
// bar (its grab lasts while the button is held).
bool lost_to_own_move(ShellWindow& w) {
    if (!w.moving) return false;
    if (pointer_button_held(w.window, w.press_button)) return true;
    w.moving = false;
    return false;
}

// The focus went to a menu of the program's own (the tray menu) holding the grab: it
// comes back when the menu closes.
bool lost_to_own_menu() {
    GtkWidget* grab = gtk_grab_get_current();
    return grab != nullptr && GTK_IS_MENU(grab);
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    auto* s = static_cast<WindowSignals*>(data);
    ShellWindow& w = *s->window;
    if (lost_to_own_move(w) || lost_to_own_menu()) return FALSE;
    if (w.visible) w.focus_lost_at = std::chrono::steady_clock::now();
    set_page_focus(w, false);
    return FALSE;
}

gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* s = static_cast<WindowSignals*>(data);
    ShellWindow& w = *s->window;
    w.has_press = true;
    w.press_button = event->button;
    w.press_x_root = event->x_root;
    w.press_y_root = event->y_root;
    w.press_time = event->time;
    return FALSE;
}

// Only pages of the program's own scheme may load in its views; anything else (a link,
// a script changing location, a new window) is refused inside the view.
bool is_own_page(const char* uri) {
    if (!uri) return false;
    const std::string_view u(uri);
    const std::string prefix = std::string(kPageOrigin) + "/";
    return u.starts_with(prefix);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        if (!is_own_page(webkit_uri_request_get_uri(request))) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// The web view then opens the drop-down's list as a GTK menu in the scheme of the pages.
gboolean on_show_option_menu(WebKitWebView*, WebKitOptionMenu*, GdkEvent*, GdkRectangle*, gpointer data) {
    ShellState& shell = *static_cast<WindowSignals*>(data)->shell;
    match_menus_to_saved_scheme(shell.data_folder ? shell.data_folder() : std::nullopt);
    return FALSE;
}

// The history page says it is ready by listening for its window's focus; other pages are
// ready once loaded.
bool waits_for_focus_listener(const ShellWindow& w) { return w.label == kMainWindow; }

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* s = static_cast<WindowSignals*>(data);
    ShellWindow& w = *s->window;
    // A new document starts with no listeners; the old one's are gone with it.
    if (event == WEBKIT_LOAD_COMMITTED) w.listeners.clear();
    if (event == WEBKIT_LOAD_FINISHED && !waits_for_focus_listener(w)) mark_page_ready(*s->shell, w);
}

void stop_holding_map(ShellWindow& w) {
    w.map_held = false;
    w.focus_held = false;
    if (w.map_held_timer) g_source_remove(w.map_held_timer);
    w.map_held_timer = 0;
}

guint32 activation_time(GtkWidget* window) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    // The X server's current time makes the window manager accept the activation as the
    // user's own request.
    if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) return gdk_x11_get_server_time(gdk_window);
    return GDK_CURRENT_TIME;
}

void present(ShellWindow& w) { gtk_window_present_with_time(GTK_WINDOW(w.window), activation_time(w.window)); }

void release_held_map(ShellWindow& w) {
    if (!w.map_held) return;
    const bool focus = w.focus_held;
    stop_holding_map(w);
    gtk_widget_show(w.window);
    if (focus) present(w);
}

// A page that loads but never says it is ready still gets its window after this long:
// something drawn late beats nothing at all. A page that is only slow (a long history on
// a busy machine takes several seconds) is waited for, so that its window does not appear
// as an empty panel; a failed load shows its window at once.
constexpr guint kHeldMapLimitMs = 10000;

void hold_map(ShellWindow& w) {
    w.map_held = true;
    if (w.map_held_timer) return;
    w.map_held_timer = g_timeout_add(
        kHeldMapLimitMs,
        [](gpointer p) {
            auto& held = *static_cast<ShellWindow*>(p);
            held.map_held_timer = 0;
            release_held_map(held);
            return gboolean(G_SOURCE_REMOVE);
        },
        &w);
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    release_held_map(*static_cast<WindowSignals*>(data)->window);
    return FALSE;
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    release_held_map(*static_cast<WindowSignals*>(data)->window);
}

void start_load(ShellWindow& w) {
    if (w.load_started || !w.view) return;
    w.load_started = true;
    const std::string uri = std::string(kPageOrigin) + window_page_path(w.definition);
    webkit_web_view_load_uri(w.view, uri.c_str());
}

// The first window whose page has not started loading, when every page before it is
// ready; none while one still loads.
ShellWindow* next_to_load(ShellState& shell) {
    for (auto& w : shell.windows) {
        if (!w->load_started) return w.get();
        if (!w->page_ready) return nullptr;
    }
    return nullptr;
}

void start_next_load(ShellState& shell) {
    if (ShellWindow* next = next_to_load(shell)) start_load(*next);
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* s = static_cast<WindowSignals*>(data);
    auto& windows = s->shell->windows;
    auto it = std::find_if(windows.begin(), windows.end(),
                           [&](const std::unique_ptr<ShellWindow>& p) { return p.get() == s->window; });
    if (it == windows.end()) return;
    // Gone from the record at once; the record itself is freed once the destruction
    // that is under way has finished.
    ShellWindow* gone = it->release();
    windows.erase(it);
    stop_holding_map(*gone);
    gone->window = nullptr;
    gone->view = nullptr;
    gone->listeners.clear();
    forget_page_answers(*s->shell, gone->label);
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, gone,
        [](gpointer p) { delete static_cast<ShellWindow*>(p); });
    // A page that waited for this one loads now.
    start_next_load(*s->shell);
}

void free_signals(gpointer data, GClosure*) { delete static_cast<WindowSignals*>(data); }

// The corner radius of the panel that both pages draw as their outermost element.
constexpr int kPanelCornerRadius = 14;

// The window's outline: a rectangle with the panel's rounded corners. A pixel of a corner
// row belongs to the window when its centre lies inside the arc, so the edge keeps the
// pixels the panel covers at least half.
cairo_region_t* rounded_outline(int width, int height, int radius) {
    cairo_region_t* region = cairo_region_create();
    radius = std::min({radius, width / 2, height / 2});
    for (int y = 0; y < height; ++y) {
        const int from_edge = std::min(y, height - 1 - y);
        int inset = 0;
        if (from_edge < radius) {
            const double dy = radius - (from_edge + 0.5);
            const double dx = std::sqrt(double(radius) * radius - dy * dy);
            inset = static_cast<int>(std::ceil(radius - dx - 0.5));
        }
        const cairo_rectangle_int_t row{inset, y, width - 2 * inset, 1};
        cairo_region_union_rectangle(region, &row);
    }
    return region;
}

// Drawn without accelerated compositing, the web engine lays every repainted part over the
// picture it kept instead of replacing it, so whatever a page paints translucent keeps a
// trace of what was there before (removed rows, the previous tab, a closed dialog). The
// view therefore paints on an opaque ground, where each new pixel replaces the old one,
// and the window is cut to the panel's outline, so that the desktop still shows around
// the rounded corners.
// Until the view has drawn the page once after a map (its picture is dropped while the
// window is hidden), only the window itself is drawn: in the ground's colour, not in the
// theme's window grey, which would show as an empty panel before the list.
gboolean on_draw_ground(GtkWidget*, cairo_t* cr, gpointer) {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

void cut_to_outline(GtkWidget* window, int width, int height) {
    cairo_region_t* outline = rounded_outline(width, height, kPanelCornerRadius);
    gtk_widget_shape_combine_region(window, outline);
    cairo_region_destroy(outline);
}

// A window that can be resized (the settings window built anew) keeps the outline of its
// size, or it would show only the part of itself that its first size covered.
void on_size_allocate_outline(GtkWidget* window, GdkRectangle* allocation, gpointer) {
    const int packed = (allocation->width << 16) | (allocation->height & 0xffff);
    if (GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window), "tov-outline-size")) == packed) return;
    g_object_set_data(G_OBJECT(window), "tov-outline-size", GINT_TO_POINTER(packed));
    cut_to_outline(window, allocation->width, allocation->height);
}

void give_opaque_ground(GtkWidget* window, WebKitWebView* view, int width, int height, bool resizable) {
    const GdkRGBA ground{0, 0, 0, 1};
    webkit_web_view_set_background_color(view, &ground);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(on_draw_ground), nullptr);
    cut_to_outline(window, width, height);
    if (resizable) g_signal_connect(window, "size-allocate", G_CALLBACK(on_size_allocate_outline), nullptr);
}

GdkPixbuf* icon_pixbuf(const RgbaIcon& icon) {
    GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                                  static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
    g_bytes_unref(bytes);
    return pixbuf;
}

// The label the page reads before any of its scripts run.
std::string window_label_script(const std::string& label) {
    return "Object.defineProperty(window, '__TOVARINE_WINDOW__', {value: Object.freeze({label: " + json_string(label) +
           "}), writable: false, configurable: false});";
}


}  // namespace

void init_web_context(ShellState& shell) {
    auto data_home = xdg_app_data_folder();
    std::string base_data;
    std::string base_cache;
    // The web views' storage sits in the data folder, which holds the history: both are
    // created owner-only before the web engine makes them with its own permissions.
    if (data_home && create_private_folder(*data_home / "webview")) base_data = (*data_home / "webview").string();
    if (const char* cache = g_get_user_cache_dir()) {
        std::filesystem::path cache_dir = std::filesystem::path(cache) / kAppIdentifier;
        if (create_private_folder(cache_dir)) base_cache = cache_dir.string();
    }
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", base_data.empty() ? nullptr : base_data.c_str(), "base-cache-directory",
        base_cache.empty() ? nullptr : base_cache.c_str(), nullptr);
    shell.web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The pages are a fixed local document set: keep no page cache beyond what they need.
    webkit_web_context_set_cache_model(shell.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(shell);

    shell.web_settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(shell.web_settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(shell.web_settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(shell.web_settings, FALSE);
    // Drawn without accelerated compositing. Composited, the web process re-composites the
    // whole page in software GL at every caret blink (a quarter of a core while the window
    // sits open), holds a few hundred MiB more and takes seconds over its first frame. The
    // price is the backdrop blur, which then draws as plain translucency; the panel's own
    // blur has nothing behind it to blur on the view's opaque ground anyway.
    webkit_settings_set_hardware_acceleration_policy(shell.web_settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

ShellWindow* create_shell_window(ShellState& shell, const WindowDefinition& def) {
    auto owned = std::make_unique<ShellWindow>();
    ShellWindow* w = owned.get();
    w->label = def.label;
    w->definition = def;

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!window) return nullptr;
    w->window = window;
    gtk_window_set_title(GTK_WINDOW(window), def.title.c_str());
    const int width = static_cast<int>(def.width);
    const int height = static_cast<int>(def.height);
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);
    gtk_window_set_resizable(GTK_WINDOW(window), def.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), def.decorations);
    gtk_window_set_keep_above(GTK_WINDOW(window), def.always_on_top);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), def.skip_taskbar);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), def.skip_taskbar);
    gtk_window_set_accept_focus(GTK_WINDOW(window), def.focusable);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), def.focus);
    gtk_window_set_deletable(GTK_WINDOW(window), def.closable);
    if (def.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (shell.context.default_window_icon) {
        GdkPixbuf* icon = icon_pixbuf(*shell.context.default_window_icon);
        gtk_window_set_icon(GTK_WINDOW(window), icon);
        g_object_unref(icon);
    }
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* label_script =
        webkit_user_script_new(window_label_script(def.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, label_script);
    webkit_user_script_unref(label_script);

    // Every view after the first is related to it, so that all pages share one web
    // process; each keeps its own content manager to know which window calls.
    WebKitWebView* related = nullptr;
    for (auto& other : shell.windows)
        if (other->view) {
            related = other->view;
            break;
        }
    GtkWidget* view_widget =
        related ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                          content, "settings", shell.web_settings, nullptr))
                : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                          "user-content-manager", content, "settings", shell.web_settings, nullptr));
    w->view = WEBKIT_WEB_VIEW(view_widget);
    if (def.transparent) give_opaque_ground(window, w->view, width, height, def.resizable);
    // A fixed-size window takes its size from its content.
    if (!def.resizable) gtk_widget_set_size_request(view_widget, width, height);
    gtk_container_add(GTK_CONTAINER(window), view_widget);
    gtk_widget_show(view_widget);
    gtk_widget_grab_focus(view_widget);

    auto connect = [&](gpointer instance, const char* signal, GCallback cb) {
        g_signal_connect_data(instance, signal, cb, new WindowSignals{&shell, w}, free_signals, GConnectFlags(0));
    };
    connect(window, "focus-in-event", G_CALLBACK(on_focus_in));
    connect(window, "focus-out-event", G_CALLBACK(on_focus_out));
    connect(window, "destroy", G_CALLBACK(on_destroy));
    connect(view_widget, "button-press-event", G_CALLBACK(on_view_button_press));
    connect(view_widget, "load-changed", G_CALLBACK(on_load_changed));
    connect(view_widget, "load-failed", G_CALLBACK(on_load_failed));
    connect(view_widget, "web-process-terminated", G_CALLBACK(on_web_process_terminated));
    connect(view_widget, "show-option-menu", G_CALLBACK(on_show_option_menu));
    g_signal_connect(view_widget, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
    g_signal_connect(view_widget, "create", G_CALLBACK(on_create), nullptr);
    connect_page_bridge(shell, *w, content);
    g_object_unref(content);

    shell.windows.push_back(std::move(owned));
    // Realised now, so that the window exists on the display (with its title) while hidden.
    gtk_widget_realize(window);
    start_next_load(shell);
    if (def.visible) {
        show_shell_window(shell, *w);
        if (def.focus) focus_shell_window(shell, *w);
    }
    return w;
}

bool pointer_button_held(GtkWidget* window, guint button) {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window) return false;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return false;
    GdkModifierType mask{};
    gdk_window_get_device_position(gdk_window, pointer, nullptr, nullptr, &mask);
    const guint wanted = button == 1 ? GDK_BUTTON1_MASK : button == 2 ? GDK_BUTTON2_MASK : GDK_BUTTON3_MASK;
    return (mask & wanted) != 0;
}

ShellWindow* find_shell_window(ShellState& shell, std::string_view label) {
    for (auto& w : shell.windows)
        if (w->label == label) return w.get();
    return nullptr;
}

void show_shell_window(ShellState&, ShellWindow& w) {
    w.visible = true;
    if (!w.page_ready) {
        start_load(w);
        hold_map(w);
        return;
    }
    gtk_widget_show(w.window);
}

void mark_page_ready(ShellState& shell, ShellWindow& w) {
    w.page_ready = true;
    release_held_map(w);
    start_next_load(shell);
}

void hide_shell_window(ShellState&, ShellWindow& w) {
    w.visible = false;
    // The window manager's focus change arrives later, or not at all for an unmapped
    // window: tell the page now.
    set_page_focus(w, false);
    stop_holding_map(w);
    gtk_widget_hide(w.window);
}

void focus_shell_window(ShellState&, ShellWindow& w) {
    // A window hidden since it was shown (Escape pressed the moment it appeared) stays
    // hidden: presenting it would show it again.
    if (!w.definition.focusable || !w.visible) return;
    if (w.map_held) {
        w.focus_held = true;
        return;
    }
    present(w);
}

void close_shell_window(ShellState& shell, ShellWindow& w) {
    hide_shell_window(shell, w);
    // Removes the record through the destroy handler.
    gtk_widget_destroy(w.window);
}

void deliver_event(ShellWindow& w, std::string_view event, const nlohmann::json& payload) {
    auto it = w.listeners.find(std::string(event));
    if (it == w.listeners.end() || it->second.empty() || !w.view) return;
    const std::string script = "window.__tovarineDeliverEvent&&window.__tovarineDeliverEvent(" + json_string(event) +
                               "," + payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ")";
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
}

void deliver_event_to_all(ShellState& shell, std::string_view event, const nlohmann::json& payload) {
    for (auto& w : shell.windows) deliver_event(*w, event, payload);
}

}  // namespace tov
