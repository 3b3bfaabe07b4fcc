/*
 * With x11 as the only allowed backend, GDK has no fallback.
 */
#include "platform/gtk/gtk_backend.h"

#include <gdk/gdk.h>

namespace tov::platform {

void hold_gtk_to_x11() { gdk_set_allowed_backends("x11"); }

}  // namespace tov::platform
