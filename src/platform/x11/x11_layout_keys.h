// Where a shortcut's key lies in the user's keyboard layout. A shortcut names its key by
// what the key types ("Ctrl+Z"), so on a German keyboard it is the key marked Z, not the
// one at Z's place on a US keyboard.
#pragma once

#include <xcb/xcb.h>

#include <optional>
#include <string_view>

namespace tov::platform {

// The key symbol a key code name stands for ("KeyZ" -> z, "Digit1" -> 1, "F5", "Tab",
// "Space"); nothing for a name outside the supported set.
std::optional<xcb_keysym_t> keysym_for_key_code(std::string_view key_code);

// The X key code that types the name's symbol in the server's keyboard mapping now, the
// first group and its plain and shifted levels first. A layout without that symbol (a
// Cyrillic or Greek one) gives the key at the name's place, as its letters are marked
// there. Nothing for a name outside the supported set.
std::optional<unsigned> x11_keycode_in_layout(xcb_connection_t* conn, std::string_view key_code);

}  // namespace tov::platform
