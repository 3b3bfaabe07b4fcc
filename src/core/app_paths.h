// Where the program's files live on this desktop.
#pragma once

#include <filesystem>
#include <optional>

namespace tov {

inline constexpr const char* kAppIdentifier = "com.drov.tovarine";

// $XDG_DATA_HOME (or ~/.local/share) joined with the identifier; absent when neither
// XDG_DATA_HOME nor HOME gives an absolute folder.
std::optional<std::filesystem::path> xdg_app_data_folder();

// The XDG download folder: XDG_DOWNLOAD_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, else
// ~/Downloads; absent when HOME is unknown. Whether it exists is the caller's question.
std::optional<std::filesystem::path> xdg_download_folder();

}  // namespace tov
