// Which keystroke pastes the clipboard into the focused application. Terminal emulators
// take Ctrl+V as "insert the next key literally", so they get their own paste key; the
// table of them, with the key each gets, is in the .cpp file.
#pragma once

#include <string>
#include <vector>

namespace tov::platform {

enum class PasteKeystroke {
    control_v,        // every application that is not a known terminal
    control_shift_v,  // most terminals
    // Terminals with no key for the clipboard by default (xterm): Shift+Insert pastes
    // PRIMARY there, so the clipboard's text goes on PRIMARY first.
    shift_insert,
};

// From the focused window's names: the two parts of its X11 WM_CLASS (instance and
// class), or its Wayland app id. Matched whole, in any letter case.
PasteKeystroke paste_keystroke_for(const std::vector<std::string>& window_names);

}  // namespace tov::platform
