// Keyboard grabs are not focus changes of the program's windows.
//
// While a client grabs the keyboard (the global shortcut's own passive grab at every
// press, a panel's menu, the window manager's Alt+Tab) the X server tells the focused
// window it lost the focus, and tells it again at the grab's end that it has it back.
// GDK passes both on as focus changes, and a history window that hides when it loses the
// focus would then hide at the second of two quick shortcut presses. The grab's own focus
// events are kept from GDK; a focus change made while a grab is held (Alt+Tab choosing
// another window, a window activated meanwhile) reaches it as the real change it is.
#pragma once

#include "shell/shell_state.h"

namespace tov {

// Installs the filter for the shell's windows; call once on the main thread.
void ignore_grab_focus_changes(ShellState& shell);

}  // namespace tov
