// A combination as the desktop portals' shortcut triggers spell it ("CTRL+SHIFT+v":
// the modifiers' names, then the key's keysym name).
#pragma once

#include <optional>
#include <string>

#include "core/ports/hot_keys.h"

namespace tov::platform {

// Nothing for a key the portals have no name for.
std::optional<std::string> portal_trigger(const ports::HotKeyCombo& combo);

}  // namespace tov::platform
