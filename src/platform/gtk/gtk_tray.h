// The tray icon on GTK desktops: our own StatusNotifierItem when a status-notifier host
// runs on the session bus, else an XEmbed status icon for the system trays of X11
// panels (with one line on standard error when neither runs). Main thread only.
#pragma once

#include <memory>

#include "core/ports/tray.h"
#include "core/state_file.h"

namespace tov::platform {

// The icon's image file is written through the run's writer, which outlives the tray.
std::unique_ptr<ports::Tray> make_gtk_tray(StateFileWriter& writer);

}  // namespace tov::platform
