// A combination as the desktop portals' shortcut triggers spell it ("CTRL+SHIFT+v":
// the modifiers' names, then the key's keysym name).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/ports/hot_keys.h"

namespace tov::platform {

// Nothing for a key the portals have no name for.
std::optional<std::string> portal_trigger(const ports::HotKeyCombo& combo);

// Whether the desktop's description of a trigger ("Ctrl+Shift+V", "Shift+Ctrl+v",
// "<Control><Shift>v") names the same modifiers and key as a trigger we asked for.
bool describes_trigger(std::string_view description, std::string_view trigger);

}  // namespace tov::platform
