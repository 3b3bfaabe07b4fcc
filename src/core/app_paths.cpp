#include "core/app_paths.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace tov {
namespace {

std::optional<std::filesystem::path> env_folder(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    std::filesystem::path p(v);
    if (!p.is_absolute()) return std::nullopt;
    return p;
}

std::optional<std::filesystem::path> config_home() {
    if (auto p = env_folder("XDG_CONFIG_HOME")) return p;
    if (auto home = env_folder("HOME")) return *home / ".config";
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> xdg_app_data_folder() {
    if (auto p = env_folder("XDG_DATA_HOME")) return *p / kAppIdentifier;
    if (auto home = env_folder("HOME")) return *home / ".local" / "share" / kAppIdentifier;
    return std::nullopt;
}

std::optional<std::filesystem::path> xdg_download_folder() {
    auto home = env_folder("HOME");
    if (auto cfg = config_home()) {
        std::ifstream in(*cfg / "user-dirs.dirs");
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = "XDG_DOWNLOAD_DIR=";
            if (line.rfind(key, 0) != 0) continue;
            std::string v = line.substr(key.size());
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            if (v.rfind("$HOME", 0) == 0) {
                if (!home) return std::nullopt;
                std::string rest = v.substr(5);
                while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
                return rest.empty() ? *home : *home / rest;
            }
            if (!v.empty() && v.front() == '/') return std::filesystem::path(v);
        }
    }
    if (home) return *home / "Downloads";
    return std::nullopt;
}

}  // namespace tov
