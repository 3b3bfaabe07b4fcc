/*
 * Builds a shortcut's text for messages.
 */
#include "core/ports/hot_keys.h"

namespace tov::ports {

std::string describe_hot_key(const HotKeyCombo& combo) {
    std::string out;
    if (combo.control) out += "Ctrl+";
    if (combo.alt) out += "Alt+";
    if (combo.shift) out += "Shift+";
    if (combo.super) out += "Super+";
    std::string_view key = combo.key_code;
    // "KeyV" becomes "V" and "Digit5" becomes "5"; the length tests leave longer names whole, and
    // "F5" or "Tab" passes unchanged.
    if (key.starts_with("Key") && key.size() == 4) key.remove_prefix(3);
    else if (key.starts_with("Digit") && key.size() == 6) key.remove_prefix(5);
    out += key;
    return out;
}

}  // namespace tov::ports
