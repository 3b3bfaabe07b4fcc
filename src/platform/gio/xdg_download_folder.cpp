#include "platform/gio/xdg_download_folder.h"

#include <glib.h>

#include <cstdlib>
#include <mutex>

namespace tov::platform {

std::optional<std::filesystem::path> xdg_download_folder() {
    // A reload frees the answers that changed: no caller of ours may hold one meanwhile.
    static std::mutex reading;
    {
        std::lock_guard<std::mutex> lock(reading);
        g_reload_user_special_dirs_cache();
        if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) return std::filesystem::path(folder);
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home || !std::filesystem::path(home).is_absolute()) return std::nullopt;
    return std::filesystem::path(home) / "Downloads";
}

}  // namespace tov::platform
