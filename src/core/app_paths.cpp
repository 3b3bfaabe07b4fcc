/*
 * Finds the per-user data and config folders from environment variables, falling back from the XDG
 * variable to a folder under HOME; nothing is created or looked up on disk here.
 */
#include "core/app_paths.h"

#include <cstdlib>

namespace tov {
namespace {

std::optional<std::filesystem::path> env_folder(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    std::filesystem::path p(v);
    // A relative value counts as unset, so the caller goes on to its next choice.
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

}  // namespace

std::optional<std::filesystem::path> xdg_app_data_folder() {
    if (auto p = env_folder("XDG_DATA_HOME")) return *p / kAppIdentifier;
    if (auto home = env_folder("HOME")) return *home / ".local" / "share" / kAppIdentifier;
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg_config_folder() {
    if (auto p = env_folder("XDG_CONFIG_HOME")) return p;
    if (auto home = env_folder("HOME")) return *home / ".config";
    return std::nullopt;
}

}  // namespace tov
