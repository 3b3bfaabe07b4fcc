// What a Wayland desktop with XWayland must record while a Wayland window has the focus:
// each copy of an X11 application once, a Wayland application's copy once (not twice
// through the compositor's bridge), and an entry chosen in the history window not again.
// Shared by the suites of the desktops whose compositor bridges X11 copies only while an
// X11 window has the focus.
#pragma once

namespace tov::e2e {

// Runs the whole check on the desktop the suite runs on; `wayland_window` is the
// Wayland-native test window's program.
void check_copies_beside_a_wayland_window(const char* wayland_window);

}  // namespace tov::e2e
