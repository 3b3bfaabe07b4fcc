#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/instance_socket.h"
#include "program_process.h"
#include "support/plain_png.h"

namespace tov::e2e {
namespace {

namespace fs = std::filesystem;

bool has_entries(const fs::path& folder) {
    std::error_code ec;
    return fs::is_directory(folder, ec) && !fs::is_empty(folder, ec);
}

// Everything in the folder whose mode lets the group or others in, with its mode.
std::vector<std::string> open_to_others(const fs::path& folder) {
    std::vector<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0 || S_ISLNK(st.st_mode)) continue;
        if ((st.st_mode & 077) == 0) continue;
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        found.push_back(fs::relative(it->path(), folder).string() + " " + mode);
    }
    return found;
}

// Started under the usual umask 022, the program makes everything in its data folder
// owner-only: the files and folders of a picture, a backup and the web engine's
// storage of the loaded pages, and the instance socket.
TEST(DataFolder, EverythingInAFreshFolderIsOwnerOnlyUnderUmask022) {
    ProgramProcess program;
    const fs::path data = program.data_folder();
    fs::create_directories(data);
    // A backup is due at the first copy; the history page loads and sends its limit.
    std::ofstream(data / "backup_config.json") << R"({"interval_hours":1,"last_backup_at":0})";
    std::ofstream(data / "tovarine-settings.json") << R"({"settings": {"maxHistory": 321}})";
    const mode_t before = ::umask(022);
    program.start();
    ::umask(before);
    const std::string log = program.log_file().string();
    // A slow start of the sanitized build on a loaded machine takes a while.
    const auto patience = std::chrono::seconds(60);

    ASSERT_TRUE(wait_until([&] {
        return file_text(data / "app_settings.json").value_or("").find("321") != std::string::npos;
    }, patience)) << file_text(log).value_or("");
    command_output("printf 'copied before the picture' | xclip -selection clipboard >/dev/null 2>&1");
    ASSERT_TRUE(wait_until([&] { return stored_history_has(program, "copied before the picture"); }, patience))
        << file_text(log).value_or("");
    ASSERT_TRUE(wait_until([&] { return has_entries(data / "backups"); }, patience)) << file_text(log).value_or("");

    const fs::path picture = fs::path(program.home) / "picture.png";
    std::ofstream(picture, std::ios::binary) << tov::testing::plain_png(16, 16, 4, 200);
    command_output("xclip -selection clipboard -t image/png -i '" + picture.string() + "' >/dev/null 2>&1");
    ASSERT_TRUE(wait_until([&] {
        std::error_code ec;
        if (!has_entries(data / "images")) return false;
        for (const auto& e : fs::directory_iterator(data / "images", ec))
            if (e.path().extension() == ".bin") return true;
        return false;
    }, patience)) << file_text(log).value_or("");
    ASSERT_TRUE(wait_until([&] { return has_entries(data / "webview"); }, patience)) << file_text(log).value_or("");
    // The instance socket lies in the runtime folder (or, without one, in the data folder).
    const fs::path socket = tov::instance_socket_path(data);
    ASSERT_TRUE(fs::exists(fs::symlink_status(socket))) << socket;

    EXPECT_EQ(open_to_others(data), std::vector<std::string>{});
    EXPECT_EQ(open_to_others(socket.parent_path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tov::e2e
