// The tray icon: a tooltip, an image and a menu of items with ids and labels. Menu
// choices are reported by item id, pointer activity over the icon as icon events.
// Every call and every report happens on the GUI main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov::ports {

struct TrayImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, rows top to bottom
};

struct TrayMenuItem {
    std::string id;
    std::string label;
};

enum class TrayEventKind { click, double_click, enter, move, leave };
enum class TrayButton { left, right, middle };
enum class TrayButtonState { up, down };

struct TrayIconEvent {
    TrayEventKind kind = TrayEventKind::click;
    TrayButton button = TrayButton::left;
    TrayButtonState button_state = TrayButtonState::up;
};

struct TrayIconSpec {
    std::string tooltip;
    std::optional<TrayImage> image;
    std::vector<TrayMenuItem> menu;  // in the order shown, top to bottom
};

using TrayMenuHandler = std::function<void(const std::string& item_id)>;
using TrayIconHandler = std::function<void(const TrayIconEvent& event)>;

struct Tray {
    virtual ~Tray() = default;
    // Builds the one tray icon of the program (a second build replaces the first);
    // the reason on failure.
    virtual std::optional<std::string> build(const TrayIconSpec& spec, TrayMenuHandler on_menu,
                                             TrayIconHandler on_icon) = 0;
    // Chooses a menu item as a user would, through the menu itself; false when the
    // icon has no item with that id.
    virtual bool activate_menu_item(std::string_view item_id) = 0;
};

}  // namespace tov::ports
