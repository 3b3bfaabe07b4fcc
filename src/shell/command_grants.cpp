/*
 * Decides by string comparison alone whether a page's call or an address may go ahead. The table
 * of services is flattened once into full command names; check_page_command tests the origin
 * first, then, for a service command, the window label and that list. Commands outside the service
 * prefix depend on the origin alone. check_opener_url stands apart and looks only at how the
 * address begins. Both lists are built on first use and only read afterwards.
 */
#include "shell/command_grants.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "core/window_labels.h"

namespace tov {

namespace {

// The two halves of a service command's name: key is what stands between "plugin:" and the bar,
// commands what may follow the bar. The views point at string literals, so they stay valid as long
// as the table is used.
struct ServiceGrant {
    std::string_view key;
    std::vector<std::string_view> commands;
};

// The order of rows and names here is the order granted_service_commands gives out. A name added
// here is granted to both windows at once, since the table holds nothing per window.
const std::vector<ServiceGrant>& service_grants() {
    static const std::vector<ServiceGrant> grants = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "supports_multiple_windows",
          "version", "shell_version"}},
        {"autostart", {"disable", "enable", "is_enabled"}},
        {"clipboard-manager", {"read_text", "write_text"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"global-shortcut", {"is_registered", "register", "unregister"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
         {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
          "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
          "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
          "text"}},
        {"opener", {"open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
        {"resources", {"close"}},
        {"store", {"get", "load", "save", "set"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
          "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",  "available_monitors",
          "close",          "current_monitor",
          "cursor_position", "get_all_windows",
          "hide",           "inner_position",
          "inner_size",     "internal_toggle_maximize",
          "is_always_on_top", "is_closable",
          "is_decorated",   "is_enabled",
          "is_focused",     "is_fullscreen",
          "is_maximizable", "is_maximized",
          "is_minimizable", "is_minimized",
          "is_resizable",   "is_visible",
          "monitor_from_point", "outer_position",
          "outer_size",     "primary_monitor",
          "scale_factor",   "scene_identifier",
          "set_focus",      "show",
          "start_dragging", "theme",
          "title"}},
    };
    return grants;
}

constexpr std::string_view kServicePrefix = "plugin:";
// Labels are compared whole and with case, so a window under any other label gets no service
// command, even while it shows an embedded page.
constexpr std::array<std::string_view, 2> kGrantedWindows = {kMainWindow, kSettingsWindow};

// A page is local when its address has the scheme and host of the embedded pages;
// anything after the host must start a path, query or fragment (so
// "tovarine://localhost.example" is not local).
bool is_embedded_page(std::string_view origin) {
    if (!origin.starts_with(kEmbeddedPageOrigin)) return false;
    std::string_view rest = origin.substr(kEmbeddedPageOrigin.size());
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

// Matches the full name exactly, prefix and case included; a known service with an unlisted
// command is not granted.
bool is_granted_service_command(std::string_view command) {
    const auto& names = granted_service_commands();
    return std::find(names.begin(), names.end(), command) != names.end();
}

std::string refusal(std::string_view command) { return "Command " + std::string(command) + " not allowed by ACL"; }

// Only the text is lowered, so the prefix must be given in lower case or it never matches. The
// cast is needed because tolower is undefined for negative char values.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

const std::vector<std::string>& granted_service_commands() {
    // Built once, by whichever call comes first; the language makes other threads wait for it. The
    // key "store" with the command "get" gives "plugin:store|get".
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const ServiceGrant& service : service_grants())
            for (std::string_view command : service.commands)
                out.push_back(std::string(kServicePrefix) + std::string(service.key) + "|" + std::string(command));
        return out;
    }();
    return names;
}

Outcome check_page_command(std::string_view window_label, std::string_view origin, std::string_view command) {
    bool local = is_embedded_page(origin);
    if (!command.starts_with(kServicePrefix)) {
        // The program's own commands: carried out for the embedded pages only.
        if (local) return Outcome::success();
        return Outcome::failure(refusal(command));
    }
    bool window_granted =
        std::find(kGrantedWindows.begin(), kGrantedWindows.end(), window_label) != kGrantedWindows.end();
    // All three conditions must hold, and the refusal text does not tell which one failed. A
    // service command missing from the list is therefore refused here as not allowed, not reported
    // as not found.
    if (local && window_granted && is_granted_service_command(command)) return Outcome::success();
    return Outcome::failure(refusal(command));
}

Outcome check_opener_url(std::string_view url) {
    // Schemes are case-insensitive; the rest of the address is the handler's business.
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"})
        if (starts_with_ignoring_case(url, prefix)) return Outcome::success();
    return Outcome::failure("Not allowed to open url " + std::string(url));
}

}  // namespace tov
