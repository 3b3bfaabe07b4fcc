// What a virtual keyboard sends for a paste keystroke (Ctrl+V, Ctrl+Shift+V or
// Shift+Insert) in a given XKB keymap: the key that types the keystroke's symbol (and in
// which of the keymap's layouts), the keys of its modifiers and their modifier bits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/terminal_paste_keys.h"

namespace tov::platform {

struct PasteKeys {
    std::uint32_t key = 0;     // evdev key code of "v" or of Insert
    std::uint32_t layout = 0;  // the layout (XKB group) in which that key types it
    // evdev key codes of the modifiers, pressed in this order and released in reverse;
    // a modifier the keymap has no key for is left out, its bit still set.
    std::vector<std::uint32_t> held;
    std::uint32_t held_mask = 0;  // the modifiers' bits
};

// From the keymap's text (XKB text format, as wl_keyboard.keymap sends it). The first
// layout that has the symbol on a key's first level wins, and in it the lowest key code;
// nothing when no layout types it or the text is no keymap.
std::optional<PasteKeys> paste_keys_in_keymap(const std::string& keymap_text, PasteKeystroke stroke);

// The keymap libxkbcommon makes from its defaults (the XKB_DEFAULT_* variables, else the
// system's), as text; empty when none can be made. A device needs some keymap before
// the seat has told its own.
std::string default_keymap_text();

}  // namespace tov::platform
