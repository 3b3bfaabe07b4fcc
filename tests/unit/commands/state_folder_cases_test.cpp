// Prepared data folders, each started through setup_app in a child process (as an
// unprivileged user where the case needs one: root reads every file), followed by a
// save of every state file. The parent then looks at what is on disk and at the
// lines the child wrote to standard error.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app/setup_app.h"
#include "core/app_settings_file.h"
#include "core/backup_config_file.h"
#include "core/data_folder_prep.h"
#include "core/excluded_apps.h"
#include "core/history_file.h"
#include "core/quick_slots.h"
#include "core/settings_ops.h"
#include "core/state_file.h"
#include "fake_services.h"
#include "folder_files.h"
#include "mcp/mcp_hidden.h"
#include "mcp/mcp_settings.h"
#include "setup_folder.h"
#include "support/fake_app_handle.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using testing::FakeAppHandle;

constexpr uid_t kNobody = 65534;
const char* const kSevenFiles[] = {"history.json",       "quick_slots.json", "app_settings.json", "backup_config.json",
                                   "excluded_apps.json", "mcp_settings.json", "mcp_hidden.json"};

using testing::names_starting;
using testing::slurp;

struct Started {
    int exit_status = -1;
    std::string errors;  // standard error of the child
};

struct Folders : testing::SetupFolder {
    // Hands the data folder to the unprivileged user (the parents stay the test's but
    // become passable).
    void give_folder_to_nobody() {
        fs::permissions(app.root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        fs::permissions(folder.parent_path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    }

    // Runs set-up and one save of every state file in a child, as `uid` when given.
    Started start(std::optional<uid_t> uid) {
        fs::path errors = app.root / "stderr.txt";
        pid_t pid = ::fork();
        if (pid == 0) {
            int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(fd, 2);
            if (uid && (::setgroups(0, nullptr) != 0 || ::setgid(*uid) != 0 || ::setuid(*uid) != 0)) ::_exit(3);
            if (setup_app(app, extras).failed()) ::_exit(4);
            const AppState& s = app.shared.state;
            std::vector<ClipItem> items = s.history.items();
            items.push_back(ClipItem{s.next_id, "new", false, 1, {}});
            save_state(app, kHistoryFile, items);
            static_cast<void>(set_quick_slot("1", "n", "new", app, app.shared));
            set_max_history(300, app, app.shared);
            save_state(app, kBackupConfigFile, BackupConfig{2, 3});
            save_state(app, kExcludedAppsFile, {"new"});
            save_state(app, kMcpSettingsFile, s.mcp_config);
            write_state(take_hidden_ids_save(app, s));
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::chown(errors.c_str(), 0, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), slurp(errors)};
    }
};

// A folder in a file's place is a read failure like any other: the start goes on, the
// folder is set aside whole before the first save and the new file takes its place.
TEST_F(Folders, AFolderWhereAStateFileShouldBeIsSetAsideWhole) {
    for (const char* name : kSevenFiles) fs::create_directories(folder / name / "inside");
    Started run = start(std::nullopt);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    for (const char* name : kSevenFiles) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(fs::is_regular_file(folder / name));
        auto aside = names_starting(folder, std::string(name) + ".unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(fs::is_directory(folder / aside[0] / "inside"));
        // One line names the file, the reason and where the old content went.
        EXPECT_NE(run.errors.find((folder / name).string() + " could not be read (Is a directory); its old content "
                                                            "was kept as " + (folder / aside[0]).string()),
                  std::string::npos)
            << run.errors;
    }
    EXPECT_NE(slurp(folder / "history.json").find("\"new\""), std::string::npos);
}

// Files of another user that this one cannot read (one run under sudo) are set aside,
// never written over: the old bytes survive beside the new file.
TEST_F(Folders, AFileThatCannotBeReadIsSetAsideNotReplaced) {
    const bool root = ::geteuid() == 0;
    for (const char* name : kSevenFiles) {
        std::ofstream(folder / name) << "old " << name;
        fs::permissions(folder / name, fs::perms::none);
    }
    if (root) give_folder_to_nobody();
    Started run = start(root ? std::optional<uid_t>(kNobody) : std::nullopt);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    for (const char* name : kSevenFiles) {
        SCOPED_TRACE(name);
        auto aside = names_starting(folder, std::string(name) + ".unreadable-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(slurp(folder / aside[0]), "old " + std::string(name));
        EXPECT_TRUE(fs::is_regular_file(folder / name));
        EXPECT_NE(run.errors.find("cannot read " + (folder / name).string() + " (Permission denied)"),
                  std::string::npos)
            << run.errors;
    }
}

// Where the file can be neither read nor renamed (another user's file in a shared,
// sticky folder), the program keeps working in memory, refuses to save over it and
// says so; the file stays exactly as it was.
TEST_F(Folders, AFileThatCanNeitherBeReadNorSetAsideIsNeverWrittenOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs a file of another user";
    std::ofstream(folder / "history.json") << "root's history";
    fs::permissions(folder / "history.json", fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(app.root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder.parent_path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    Started run = start(kNobody);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    EXPECT_EQ(slurp(folder / "history.json"), "root's history");
    EXPECT_TRUE(names_starting(folder, "history.json.unreadable-").empty());
    EXPECT_NE(run.errors.find((folder / "history.json").string() +
                              " could not be read (Permission denied) nor set aside (Operation not permitted); it is "
                              "left as it is and changes to it are kept in memory only"),
              std::string::npos)
        << run.errors;
    // The other files were saved as usual.
    EXPECT_TRUE(fs::is_regular_file(folder / "quick_slots.json"));
}

// Temporaries an interrupted write left behind go at start; names that are not ours stay.
TEST_F(Folders, StaleTemporariesOfOursAreRemovedAtStart) {
    fs::create_directories(folder / "images");
    fs::create_directories(folder / "backups");
    const fs::path stale[] = {folder / ".history.json.tmp-4242-0", folder / ".mcp_settings.json.tmp-1-17",
                              folder / "images" / ".00ff00ff00ff00ff.bin.tmp-9-3",
                              folder / "backups" / ".backup_1.json.tmp-77-1"};
    const fs::path kept[] = {folder / ".notes.tmp-x", folder / "history.json.tmp-1-2", folder / ".history.json.tmp-1-",
                             folder / "images" / "00ff00ff00ff00ff.bin"};
    for (const fs::path& p : stale) std::ofstream(p) << "partial";
    for (const fs::path& p : kept) std::ofstream(p) << "keep";
    Started run = start(std::nullopt);
    ASSERT_EQ(run.exit_status, 0) << run.errors;
    for (const fs::path& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
    for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

// Wider permissions left from before become owner-only at start.
TEST_F(Folders, TheFolderAndEveryStateFileBecomeOwnerOnly) {
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    std::ofstream(folder / "mcp_settings.json") << "{}";
    std::ofstream(folder / "history.json") << "[]";
    fs::permissions(folder / "mcp_settings.json", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read | fs::perms::others_read);
    fs::permissions(folder / "history.json", fs::perms::all);
    prepare_data_folder(app.own_run_parts.writer, folder);
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "mcp_settings.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(folder / "history.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    // A symbolic link in a file's place is not followed.
    fs::path outside = app.root / "outside.txt";
    std::ofstream(outside) << "x";
    fs::permissions(outside, fs::perms::all);
    fs::create_symlink(outside, folder / "quick_slots.json");
    prepare_data_folder(app.own_run_parts.writer, folder);
    EXPECT_EQ(fs::status(outside).permissions(), fs::perms::all);
}

TEST(OwnTemporaryNames, OnlyOurWritersPattern) {
    EXPECT_TRUE(is_own_temporary_name(".history.json.tmp-12-0"));
    EXPECT_TRUE(is_own_temporary_name(".a.tmp-1-2"));
    EXPECT_FALSE(is_own_temporary_name(".tmp-1-2"));
    EXPECT_FALSE(is_own_temporary_name("history.json.tmp-1-2"));
    EXPECT_FALSE(is_own_temporary_name(".history.json.tmp-1"));
    EXPECT_FALSE(is_own_temporary_name(".history.json.tmp-1-2x"));
}

}  // namespace
}  // namespace tov
