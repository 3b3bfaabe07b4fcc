// The labels of the program's two windows: every layer finds, shows, hides and focuses
// them by these names, and the application context creates them under them.
#pragma once

#include <string_view>

namespace tov {

// The history window.
inline constexpr std::string_view kMainWindow = "main";
// The settings window.
inline constexpr std::string_view kSettingsWindow = "settings";

}  // namespace tov
