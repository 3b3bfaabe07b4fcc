// The tray icon on GTK desktops: a StatusNotifierItem (through the Ayatana indicator
// library) when a status-notifier host runs on the session bus, else an XEmbed
// status icon for the system trays of X11 panels. Main thread only.
#pragma once

#include <memory>

#include "platform/tray.h"

namespace tov::platform {

std::unique_ptr<Tray> make_gtk_tray();

}  // namespace tov::platform
