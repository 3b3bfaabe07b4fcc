// Where the program's files live on this desktop.
#pragma once

#include <filesystem>
#include <optional>

namespace tov {

inline constexpr const char* kAppIdentifier = "com.drov.tovarine";

// $XDG_DATA_HOME (or ~/.local/share) joined with the identifier; absent when neither
// XDG_DATA_HOME nor HOME gives an absolute folder.
// Our own, not GLib's: the launcher, which links only the C++ library, needs it too.
std::optional<std::filesystem::path> xdg_app_data_folder();

// $XDG_CONFIG_HOME (or ~/.config); absent when neither XDG_CONFIG_HOME nor HOME gives an
// absolute folder.
// Not g_get_user_config_dir, which keeps its first answer and takes a relative XDG_CONFIG_HOME.
std::optional<std::filesystem::path> xdg_config_folder();

}  // namespace tov
