/*
 * Tightens permissions first and sweeps up leftovers second. The folder itself is handled before a
 * fixed list of state files, and then the folder and its "images" and "backups" subfolders are
 * searched for temporaries, without going any deeper. No step stops the next: a failed chmod is
 * reported through the writer, and a folder that cannot be listed is passed over.
 */
#include "core/data_folder_prep.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/state_file.h"

namespace tov {
namespace {

constexpr const char* kStateFiles[] = {"history.json",       "quick_slots.json",    "app_settings.json",
                                       "backup_config.json", "excluded_apps.json",  "mcp_settings.json",
                                       "mcp_hidden.json",    "autostart_initialized", "tovarine-settings.json"};

bool all_digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

void make_private(StateFileWriter& writer, const std::filesystem::path& path, mode_t mode, bool want_directory) {
    struct stat st {};
    // lstat describes a link itself, where chmod would follow it to its target, so the kind must
    // be settled before the mode is changed. An entry that does not exist needs nothing.
    if (::lstat(path.c_str(), &st) != 0) return;
    // Only our own kind of entry: a symbolic link or a folder in a file's place is
    // left alone (the loader deals with what stands in the way).
    if (want_directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return;
    if ((st.st_mode & 07777) == mode) return;
    if (::chmod(path.c_str(), mode) != 0)
        report_state_file_problem(writer, path,
                                  "cannot make " + path.string() + " private (" + std::strerror(errno) +
                                      "); it keeps its permissions");
}

void remove_stale_temporaries(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    if (ec) return;
    for (; it != end; it.increment(ec)) {
        if (ec) return;
        const std::string name = it->path().filename().string();
        if (!is_own_temporary_name(name)) continue;
        struct stat st {};
        // The name alone is not enough: a folder or a link with a matching name stays.
        if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        ::unlink(it->path().c_str());
    }
}

}  // namespace

bool is_own_temporary_name(const std::string& name) {
    if (name.size() < 2 || name[0] != '.') return false;
    std::size_t at = name.rfind(".tmp-");
    // At least one character must stand between the leading dot and ".tmp-", so ".tmp-1-2" (found
    // at 0) is refused.
    if (at == std::string::npos || at < 2) return false;
    std::string rest = name.substr(at + 5);
    std::size_t dash = rest.find('-');
    if (dash == std::string::npos) return false;
    // For ".a.tmp-12-3" the rest is "12-3", split into "12" and "3". Splitting at the first dash
    // refuses "1-2-3", and an empty half is refused too.
    return all_digits(rest.substr(0, dash)) && all_digits(rest.substr(dash + 1));
}

void prepare_data_folder(StateFileWriter& writer, const std::filesystem::path& folder) {
    make_private(writer, folder, 0700, true);
    for (const char* name : kStateFiles) make_private(writer, folder / name, 0600, false);
    remove_stale_temporaries(folder);
    remove_stale_temporaries(folder / "images");
    remove_stale_temporaries(folder / "backups");
}

}  // namespace tov
