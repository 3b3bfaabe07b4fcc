#include "core/running_apps.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "core/text_from_bytes.h"
#include "core/unicode_text.h"

namespace tov {
namespace {

bool all_digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Kernel threads run no executable and are no application anyone could exclude; the
// kernel marks them with PF_KTHREAD in the flags of /proc/PID/stat.
bool is_kernel_thread(const std::filesystem::path& pid_folder) {
    constexpr unsigned long kPfKthread = 0x00200000;
    std::ifstream in(pid_folder / "stat");
    std::string stat;
    std::getline(in, stat);
    // The command name in parentheses may hold blanks; the fields after it are fixed.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string state, ppid, pgrp, session, tty, tpgid;
    unsigned long flags = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> tty >> tpgid >> flags)) return false;
    return (flags & kPfKthread) != 0;
}

// The file name of the process's executable, or its command name where the link
// cannot be read (processes of other users) or names no file.
std::string executable_file_name(const std::filesystem::path& pid_folder) {
    char buf[4096];
    const std::string link = (pid_folder / "exe").string();
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof buf) {
        std::string target(buf, static_cast<std::size_t>(n));
        // A binary replaced or removed while it runs still names its old file.
        constexpr std::string_view deleted = " (deleted)";
        if (target.ends_with(deleted)) target.erase(target.size() - deleted.size());
        // A program run from an anonymous memory file has no file name of its own.
        if (!target.starts_with("/memfd:")) return std::filesystem::path(target).filename().string();
    }
    std::ifstream in(pid_folder / "comm");
    std::string comm;
    std::getline(in, comm);
    return comm;
}

}  // namespace

std::string application_name(std::string_view file_name) {
    std::string name = unicode_lower(text_from_bytes(file_name));
    while (name.ends_with(".exe")) name.erase(name.size() - 4);
    return name;
}

std::vector<std::string> running_apps_in(const std::string& proc_folder) {
    std::set<std::string> names;  // distinct, ordered by bytes
    std::error_code ec;
    std::filesystem::directory_iterator it(proc_folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (!all_digits(pid) || is_kernel_thread(it->path())) continue;
        std::string name = application_name(executable_file_name(it->path()));
        if (!name.empty()) names.insert(std::move(name));
    }
    return {names.begin(), names.end()};
}

std::vector<std::string> get_running_apps() { return running_apps_in("/proc"); }

}  // namespace tov
