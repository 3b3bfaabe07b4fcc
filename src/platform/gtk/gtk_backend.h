// Which windowing backend GTK uses. Called before GTK starts.
#pragma once

namespace tov::platform {

// The windows rely on X11 (keep-above, placement, focus that counts as X11 focus for the
// clipboard and the keys), so GTK uses its X11 backend, through XWayland in a Wayland
// session, instead of picking Wayland when both displays are there.
void hold_gtk_to_x11();

}  // namespace tov::platform
