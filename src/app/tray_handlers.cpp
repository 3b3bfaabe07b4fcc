/*
 * Both ways to the main window, the menu entry and the icon, end in the same toggle; an unknown
 * menu id does nothing.
 */
#include "app/setup_app.h"
#include "commands/window_handling.h"

namespace tov {

void handle_tray_menu_event(AppHandle& app, const std::string& item_id, const std::function<void(int)>& exit_program) {
    if (item_id == "settings") open_settings(app);
    else if (item_id == "quit") {
        if (exit_program) exit_program(0);
    } else if (item_id == "show") toggle_main_window(app);
}

void handle_tray_icon_event(AppHandle& app, const ports::TrayIconEvent& event) {
    // Acting on the release alone makes one full left click toggle once, not twice.
    if (event.kind == ports::TrayEventKind::click && event.button == ports::TrayButton::left &&
        event.button_state == ports::TrayButtonState::up)
        toggle_main_window(app);
}

}  // namespace tov
