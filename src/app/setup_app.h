// The set-up routine that the shell runs once, on the main thread, after it created
// the windows: state from the files, first-run start at log-in (and the entry written
// again for this copy where it starts another one), the global shortcut,
// the MCP server, the tray icon and, last, the clipboard watcher.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/app_handle.h"
#include "core/outcome.h"
#include "core/ports/tray.h"

namespace tov {

inline constexpr const char* kAutostartMarker = "autostart_initialized";

struct SetupExtras {
    // The application context's window icon, shown in the tray.
    std::optional<ports::TrayImage> tray_image;
    // The shell's exit with an exit code ("Quit" asks for 0).
    std::function<void(int)> exit_program;
    // Starts the clipboard watcher; by default a detached thread running watch_clipboard
    // with the stop of the handle's run parts, which lives for the whole program.
    std::function<void(AppHandle&)> start_watcher;
    // Run once the saved state is loaded, before the rest of set-up; nothing when unset.
    std::function<void(AppHandle&)> state_loaded;
};

// Fails with the tray's error text when the icon cannot be built (the watcher is
// then not started).
Outcome setup_app(AppHandle& app, const SetupExtras& extras);

// Enables start at log-in once, on the first run (no marker file yet), then writes the
// marker whether or not enabling worked.
void ensure_autostart_once(AppHandle& app);

void handle_tray_menu_event(AppHandle& app, const std::string& item_id, const std::function<void(int)>& exit_program);
// A release of the left button over the icon toggles the history window.
void handle_tray_icon_event(AppHandle& app, const ports::TrayIconEvent& event);

}  // namespace tov
