// The one global shortcut that toggles the history window, the three command bodies
// through which the settings page pauses, resumes and changes it, and what the desktop
// really bound for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/outcome.h"

namespace tov {

inline constexpr std::uint64_t kShortcutDebounceMs = 500;

// Parses the text; when valid, removes every shortcut of the program and registers
// this one. Answers the error text ("Invalid shortcut: " + text, or the service's
// reason, in which case nothing stays registered).
Outcome register_shortcut(AppHandle& app, std::string_view text);

// A press or a release of the shortcut at at_ms (the key event's own time, on the hot-key
// service's clock): toggles the history window at most once every 500 ms of that clock.
void on_shortcut_event(AppHandle& app, std::uint64_t at_ms);

void pause_shortcut(AppHandle& app);
void resume_shortcut(AppHandle& app, SharedState& state);
// Registers the new text and, only when that worked, stores it and saves
// "app_settings.json" (after the state lock is released).
Outcome update_shortcut(const std::string& shortcut, AppHandle& app, SharedState& state);

// The trigger the desktop bound in place of the one asked for, in its own words; nothing
// where it bound the one asked for. The program emits kDesktopTriggerEvent when it changes.
std::optional<std::string> get_desktop_trigger(AppHandle& app);
inline constexpr const char* kDesktopTriggerEvent = "desktop-trigger-changed";

}  // namespace tov
