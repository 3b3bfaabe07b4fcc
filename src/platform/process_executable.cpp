#include "platform/process_executable.h"

#include <unistd.h>

#include <string_view>

namespace tov::platform {

std::optional<std::string> process_executable(unsigned long pid) {
    if (pid == 0) return std::nullopt;
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    ssize_t n = readlink(link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || n >= ssize_t(sizeof buffer)) return std::nullopt;
    std::string path(buffer, std::size_t(n));
    // A program replaced on disk since it started still names its old file.
    constexpr std::string_view deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

}  // namespace tov::platform
