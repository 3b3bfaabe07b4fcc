/*
 * Checks the values a new state starts with, the clock, the lookup of the data and config folders
 * and the kept answer of the history. Clock and folders take their input from a replaceable source
 * and from the process environment, so each step sets that first and then asks. In the history
 * test the version ties an answer to the entries it was made from: the version is read first and
 * handed to keep_answer together with the answer.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/app_paths.h"
#include "core/app_state.h"
#include "core/clock.h"

using namespace tov;

TEST(AppState, Defaults) {
    AppState s = default_app_state();
    EXPECT_TRUE(s.history.items().empty());
    EXPECT_EQ(s.next_id, 0u);
    EXPECT_EQ(s.max_history, 200u);
    EXPECT_EQ(s.current_shortcut, "Ctrl+Shift+V");
    EXPECT_EQ(s.interval_hours, 0u);
    EXPECT_EQ(s.last_backup_at, 0u);
    EXPECT_FALSE(s.skip_next_capture);
    EXPECT_EQ(s.mcp_config.port, 47600);
    EXPECT_TRUE(s.mcp_config.auto_start);
    EXPECT_FALSE(s.mcp_config.enabled);
    EXPECT_EQ(s.mcp_config.require_approval.size(), 4u);
    EXPECT_TRUE(s.mcp_config.require_approval.at("paste_clip"));
}

TEST(Clock, BeforeTheEpochAndMillisecondSplit) {
    Clock clock;
    // A time before the epoch is held at 0 instead of wrapping round in the unsigned result.
    // Below, 1999 milliseconds make 1 second: the rest is cut off, not rounded.
    clock.source = []() -> std::int64_t { return -5000; };
    EXPECT_EQ(unix_now_millis(clock), 0u);
    EXPECT_EQ(unix_now_secs(clock), 0u);
    clock.source = []() -> std::int64_t { return 1999; };
    EXPECT_EQ(unix_now_millis(clock), 1999u);
    EXPECT_EQ(unix_now_secs(clock), 1u);
    // Without a source the clock falls back to the real time, for which a test can give no more
    // than a lower bound.
    clock.source = nullptr;
    EXPECT_GT(unix_now_secs(clock), 1700000000u);
}

// The download folder, which GLib reads, is checked in integration/services.
TEST(AppPaths, DataAndConfigFolders) {
    char tmpl[] = "/tmp/tov-paths-XXXXXX";
    std::string root = mkdtemp(tmpl);
    setenv("HOME", root.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    setenv("XDG_CONFIG_HOME", (root + "/cfg").c_str(), 1);
    EXPECT_EQ(xdg_app_data_folder(), std::filesystem::path(root) / ".local/share/com.drov.tovarine");
    EXPECT_EQ(xdg_config_folder(), std::filesystem::path(root) / "cfg");
    setenv("XDG_DATA_HOME", "/data", 1);
    EXPECT_EQ(xdg_app_data_folder(), std::filesystem::path("/data/com.drov.tovarine"));
    // Relative values count as unset, so both lookups go back to the folders under HOME.
    setenv("XDG_DATA_HOME", "relative/data", 1);
    setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    EXPECT_EQ(xdg_app_data_folder(), std::filesystem::path(root) / ".local/share/com.drov.tovarine");
    EXPECT_EQ(xdg_config_folder(), std::filesystem::path(root) / ".config");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(xdg_app_data_folder().has_value());
    EXPECT_FALSE(xdg_config_folder().has_value());
    std::filesystem::remove_all(root);
}

// Every change of the history drops the answer made from the old entries, and an answer
// made from entries that changed meanwhile is not kept.
TEST(History, ChangesDropTheAnswerMadeBeforeThem) {
    History history({{1, "a", false, 1, {}}});
    auto answer = std::make_shared<const std::string>("made");
    const std::uint64_t version = history.version();
    EXPECT_EQ(history.entries_for_answer()->size(), 1u);
    history.keep_answer(version, answer);
    EXPECT_EQ(history.answer(), answer);

    History::Copy copy = history.edit([](History::Entries& items) { items.push_back({2, "b", false, 2, {}}); });
    EXPECT_FALSE(history.answer());
    EXPECT_GT(history.version(), version);
    ASSERT_EQ(copy->size(), 2u);
    // The edit's copy serves the next answer: the same entries, not copied again.
    EXPECT_EQ(history.entries_for_answer(), copy);

    history.keep_answer(version, answer);  // made from the entries before the edit
    EXPECT_FALSE(history.answer());

    // This answer carries the current version and is kept, so the check after replace shows that
    // replace itself dropped it.
    const std::uint64_t before_replace = history.version();
    history.keep_answer(before_replace, answer);
    history.replace({});
    EXPECT_FALSE(history.answer());
    EXPECT_TRUE(history.items().empty());
    // The test still holds the old copy, so the new one cannot reuse its address and the two
    // pointers must differ.
    EXPECT_NE(history.entries_for_answer(), copy);
    EXPECT_TRUE(history.entries_for_answer()->empty());
}
