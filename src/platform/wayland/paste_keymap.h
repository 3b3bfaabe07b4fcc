// What a virtual keyboard sends for Ctrl+V in a given XKB keymap: the key that types
// "v" (and in which of the keymap's layouts), the key of Control and its modifier bit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tov::platform {

struct PasteKeys {
    std::uint32_t v = 0;             // evdev key code
    std::uint32_t layout = 0;        // the layout (XKB group) in which that key types "v"
    std::uint32_t control = 0;       // evdev key code of Control; 0 when the keymap has none
    std::uint32_t control_mask = 0;  // the Control modifier's bit
};

// From the keymap's text (XKB text format, as wl_keyboard.keymap sends it). The first
// layout that has "v" on a key's first level wins, and in it the lowest key code; nothing
// when no layout types "v" or the text is no keymap.
std::optional<PasteKeys> paste_keys_in_keymap(const std::string& keymap_text);

// The keymap libxkbcommon makes from its defaults (the XKB_DEFAULT_* variables, else the
// system's), as text; empty when none can be made. A device needs some keymap before
// the seat has told its own.
std::string default_keymap_text();

}  // namespace tov::platform
