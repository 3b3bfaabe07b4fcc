// The global shortcut service on X11: a key grab on the root window through a
// connection of its own, read by a thread of its own, so it works whatever the GUI
// toolkit's main loop is doing.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/ports/hot_keys.h"

namespace tov::platform {

// Connects to $DISPLAY. Without a display the service still exists and every
// registration answers why it cannot work.
std::unique_ptr<ports::HotKeys> make_x11_hot_keys();

// The X key code at a key code name's place on the keyboard ("KeyV" -> 55): the kernel's
// input code plus 8, which is what X servers with evdev or libinput keyboards (and Xvfb,
// Xwayland) use whatever the layout. A shortcut grabs the key that types the name's
// symbol in the layout (x11_layout_keys.h), and this one only where the layout has none.
// Nothing for a name outside the supported set.
std::optional<unsigned> x11_keycode_for(std::string_view key_code);

}  // namespace tov::platform
