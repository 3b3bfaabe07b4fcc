// The program's own window logic and two small command bodies.
#pragma once

#include <string>

#include "core/app_handle.h"
#include "core/outcome.h"

namespace tov {

inline constexpr const char* kAppVersion = "0.4.0";

// Does nothing while "settings" is visible; otherwise hides a visible "main", or
// shows a hidden one and gives it the focus. Any thread; the whole toggle runs as one
// step on the event loop.
void toggle_main_window(AppHandle& app);

// Shows and focuses "settings", building the replacement window when it is gone.
void open_settings(AppHandle& app);

// Opens http, https, mailto and tel links with the default handler; any other URL
// is refused with an error text, since history entries come from any application.
Outcome open_url(const std::string& url, AppHandle& app);

std::string get_version();

}  // namespace tov
