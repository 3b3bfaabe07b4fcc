// The shortcut text the user writes ("Ctrl+Shift+V") and its parsed form.
#pragma once

#include <optional>
#include <string_view>

#include "core/ports/hot_keys.h"

namespace tov {

// Parts are cut at every "+", trimmed of Unicode white space and lower-cased. A
// modifier name adds its modifier, a key name sets (or replaces) the key, any other
// part clears the key; the text is valid only when a key is set after its last part.
std::optional<ports::HotKeyCombo> parse_shortcut(std::string_view text);

}  // namespace tov
