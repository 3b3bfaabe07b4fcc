#include "shell/steady_caret.h"

#include <gtk/gtk.h>

namespace tov {

// The length of a whole on-and-off cycle of the caret, in milliseconds: the caret's first
// blink comes three days after it was placed. GTK's own text fields multiply the value by
// two, so it stays well below the largest int.
constexpr gint kSteadyCaretCycleMs = G_MAXINT / 4;

void keep_web_caret_steady() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    // Set for this program only, above what the desktop says, so a later change of the
    // desktop's settings cannot bring the blinking (or the repaint at every frame) back.
    g_object_set(settings, "gtk-cursor-blink", TRUE, "gtk-cursor-blink-time", kSteadyCaretCycleMs, nullptr);
}

}  // namespace tov
