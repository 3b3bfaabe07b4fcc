// The XDG download folder of this session, where exports are written.
#pragma once

#include <filesystem>
#include <optional>

namespace tov::platform {

// XDG_DOWNLOAD_DIR of user-dirs.dirs, read anew at each call (the user may move the
// folder while the program runs), else ~/Downloads; absent when neither the file nor
// HOME gives one. Whether it exists is the caller's question.
std::optional<std::filesystem::path> xdg_download_folder();

}  // namespace tov::platform
