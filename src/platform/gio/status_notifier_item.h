// Our own StatusNotifierItem on the session bus (GIO): the item with its title, icon and
// tooltip, "Activate" (a panel's left click) reported as a left click on the icon, and
// the menu served over com.canonical.dbusmenu. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/ports/tray.h"

namespace tov::platform {

struct StatusNotifierItemSpec {
    std::string id;          // the application identifier
    std::string title;       // also the tooltip
    std::string icon_name;   // a PNG of that name in icon_theme_path; may be empty
    std::string icon_theme_path;
    std::optional<ports::TrayImage> image;  // also sent as pixels, for hosts that do not read files
    std::vector<ports::TrayMenuItem> menu;
};

struct StatusNotifierItem;
using StatusNotifierItemPtr = std::unique_ptr<StatusNotifierItem, void (*)(StatusNotifierItem*)>;

// Nothing when there is no session bus.
StatusNotifierItemPtr start_status_notifier_item(
    const StatusNotifierItemSpec& spec, std::function<void()> on_activate,
    std::function<void(const std::string& item_id)> on_menu);

// Chooses a menu entry as a panel does; false when there is no entry with that id.
bool activate_status_notifier_menu_item(StatusNotifierItem& item, std::string_view item_id);

}  // namespace tov::platform
