// Xlib reports protocol errors (a window that vanished mid-transfer) to one handler for
// the whole process, and the default one ends the process. Our own connections register
// here so their errors are ignored; errors on other connections (GTK's) go on to the
// handler that was installed before.
#pragma once

#include <X11/Xlib.h>

namespace tov::platform {

// Opens a connection to $DISPLAY whose protocol errors are ignored; nullptr on failure.
Display* open_own_display();
void close_own_display(Display* display);

}  // namespace tov::platform
