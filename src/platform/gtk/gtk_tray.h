// The tray icon on GTK desktops: our own StatusNotifierItem when a status-notifier host
// runs on the session bus, else an XEmbed status icon for the system trays of X11
// panels (with one line on standard error when neither runs). Main thread only.
#pragma once

#include <memory>

#include "core/ports/tray.h"

namespace tov::platform {

std::unique_ptr<ports::Tray> make_gtk_tray();

}  // namespace tov::platform
