/*
 * Sends store commands by name with JSON arguments and checks both the answers and the files left
 * in the application data folder. A load answers with a resource id, and the later get, set and
 * save calls carry that id as "rid". The calls of a test go to the fixture's one service, so what
 * set changes is seen by the next get even before anything is on disk. Where the disk itself is in
 * question, a test reads the file, writes it past the service, or asks a second service that has
 * nothing in memory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "core/state_file.h"
#include "shell/store_service.h"
#include "support/fake_app_handle.h"

namespace tov {
namespace {

using nlohmann::json;

// googletest builds a new fixture for each test, so a store loaded in one test is not held by the
// service of the next.
struct StoreFixture : ::testing::Test {
    testing::FakeAppHandle app;
    StoreService service;

    // Adds the command prefix, so call("get", ...) runs "plugin:store|get" against the fixture's
    // service and folder.
    CommandResult call(const char* command, const json& args) {
        return handle_store_command(service, app.own_run_parts.writer, std::string("plugin:store|") + command, args,
                                    app.app_data_folder());
    }
    // Turns automatic saving off, so that a test decides with save when the file is written. A
    // refused load carries a text instead of a number, and get<std::uint64_t>() then throws and
    // ends the test.
    std::uint64_t load(const char* name = "tovarine-settings.json") {
        CommandResult result = call("load", {{"path", name}, {"options", {{"autoSave", false}}}});
        EXPECT_TRUE(result.ok) << result.value.dump();
        return result.value.get<std::uint64_t>();
    }
    std::filesystem::path file() { return *app.app_data_folder() / "tovarine-settings.json"; }
};

TEST_F(StoreFixture, RoundTripAndExactFileFormat) {
    std::uint64_t rid = load();
    // The answer to get is a pair of value and found flag. The flag tells a key that was never
    // set, [null, false], from one that holds null.
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "settings"}}).value, json::array({nullptr, false}));

    // The keys are given out of order here. nlohmann::json keeps object keys sorted, so the file
    // has "alpha" before "zeta" and "blur" before "themeMode".
    json settings = {{"themeMode", "dark"}, {"colorTheme", "violet"}, {"language", "en"}, {"blur", true},
                     {"custom", {{"zeta", 1}, {"alpha", json::array({1, 2})}}}};
    ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "settings"}, {"value", settings}}).ok);
    ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "another"}, {"value", "ü"}}).ok);
    // Automatic saving is off: nothing is written before save.
    EXPECT_FALSE(std::filesystem::exists(file()));
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "settings"}}).value, json::array({settings, true}));

    CommandResult saved = call("save", {{"rid", rid}});
    ASSERT_TRUE(saved.ok) << saved.value.dump();
    EXPECT_TRUE(saved.value.is_null());
    auto text = read_file(file());
    ASSERT_TRUE(text.has_value());
    // Pins the format byte for byte: two spaces per level, sorted keys, "ü" as plain UTF-8 rather
    // than an escape, and no newline after the last brace.
    EXPECT_EQ(*text,
              "{\n"
              "  \"another\": \"ü\",\n"
              "  \"settings\": {\n"
              "    \"blur\": true,\n"
              "    \"colorTheme\": \"violet\",\n"
              "    \"custom\": {\n"
              "      \"alpha\": [\n"
              "        1,\n"
              "        2\n"
              "      ],\n"
              "      \"zeta\": 1\n"
              "    },\n"
              "    \"language\": \"en\",\n"
              "    \"themeMode\": \"dark\"\n"
              "  }\n"
              "}");
    // st_mode also holds the file type, so the mask keeps just the permission bits. 0600 lets the
    // owner read and write and gives group and others nothing.
    struct stat info {};
    ASSERT_EQ(stat(file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A fresh service (the next start of the program) reads the same values back.
    StoreService next_start;
    // Goes past call(), which is tied to the fixture's service and would answer from memory.
    CommandResult loaded =
        handle_store_command(next_start, app.own_run_parts.writer, "plugin:store|load",
                             {{"path", "tovarine-settings.json"}}, app.app_data_folder());
    ASSERT_TRUE(loaded.ok);
    CommandResult got = handle_store_command(next_start, app.own_run_parts.writer, "plugin:store|get",
                                             {{"rid", loaded.value}, {"key", "settings"}}, app.app_data_folder());
    EXPECT_EQ(got.value, json::array({settings, true}));
}

TEST_F(StoreFixture, BothPagesShareOneStoreAndSeeSavedChanges) {
    std::uint64_t history_page = load();
    std::uint64_t settings_page = load();
    // Loading the same file name twice gives the same id, so a set through one page's id is there
    // for the other.
    EXPECT_EQ(history_page, settings_page);
    ASSERT_TRUE(call("set", {{"rid", settings_page}, {"key", "settings"}, {"value", {{"language", "de"}}}}).ok);
    ASSERT_TRUE(call("save", {{"rid", settings_page}}).ok);
    std::uint64_t again = load();
    EXPECT_EQ(call("get", {{"rid", again}, {"key", "settings"}}).value,
              json::array({json{{"language", "de"}}, true}));

    // A change on disk reaches the next load when nothing is pending in memory.
    ASSERT_TRUE(write_state_file(app.own_run_parts.writer, file(), R"({"settings": {"language": "fr"}})").ok());
    // The write above went past the service, so "fr" can come from nowhere but the file. The
    // earlier "de" was already saved, which is why no change in memory stands in the way of
    // reading again.
    std::uint64_t reloaded = load();
    EXPECT_EQ(call("get", {{"rid", reloaded}, {"key", "settings"}}).value,
              json::array({json{{"language", "fr"}}, true}));
}

TEST_F(StoreFixture, AutomaticSavingWhenAsked) {
    // No options are passed, unlike in load(), so the service's default applies: a set is written
    // without a save.
    CommandResult loaded = call("load", {{"path", "other.json"}});
    ASSERT_TRUE(loaded.ok);
    ASSERT_TRUE(call("set", {{"rid", loaded.value}, {"key", "k"}, {"value", 3}}).ok);
    // The file is read right after set answers, with no wait, so the write has to be complete by
    // then.
    EXPECT_EQ(read_file(*app.app_data_folder() / "other.json"), std::optional<std::string>("{\n  \"k\": 3\n}"));
}

TEST_F(StoreFixture, UnreadableFileStartsEmptyAndIsKeptAside) {
    // The closing bracket is missing, so the text does not parse as JSON.
    ASSERT_TRUE(write_state_file(app.own_run_parts.writer, file(), "[1, 2").ok());
    std::uint64_t rid = load();
    EXPECT_EQ(call("get", {{"rid", rid}, {"key", "settings"}}).value, json::array({nullptr, false}));
    ASSERT_TRUE(call("set", {{"rid", rid}, {"key", "settings"}, {"value", 1}}).ok);
    ASSERT_TRUE(call("save", {{"rid", rid}}).ok);
    int kept = 0;
    // Only the start of the kept file's name is fixed, so the folder is searched by prefix. The
    // count must be exactly one: the save that follows the load may not put a second file aside.
    for (auto& entry : std::filesystem::directory_iterator(*app.app_data_folder()))
        if (entry.path().filename().string().starts_with("tovarine-settings.json.unreadable-")) ++kept;
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(read_file(file()), std::optional<std::string>("{\n  \"settings\": 1\n}"));
}

TEST_F(StoreFixture, RefusedCalls) {
    std::uint64_t rid = load();
    struct Refused {
        const char* command;
        json args;
        std::string text;
    };
    // Each row breaks one rule and pins the exact text. The id 999 is well formed but unknown,
    // while -1 is no id at all, so the two get different answers; "delete" has valid arguments and
    // is refused for its name alone.
    const Refused cases[] = {
        {"load", {{"path", "../escape.json"}}, "The store file must be a plain file name: ../escape.json"},
        {"load", {{"path", "/etc/passwd"}}, "The store file must be a plain file name: /etc/passwd"},
        {"load", {{"path", ".."}}, "The store file must be a plain file name: .."},
        {"load", {{"path", 5}}, "invalid args `path` for command `load`: expected a file name"},
        {"get", {{"rid", 999}, {"key", "settings"}}, "No store is loaded as resource 999"},
        {"get", {{"rid", rid}}, "invalid args `key` for command `get`: expected a text"},
        {"get", {{"key", "settings"}}, "invalid args `rid` for command `get`: expected a resource id"},
        {"set", {{"rid", rid}, {"key", "settings"}}, "invalid args `value` for command `set`: missing"},
        {"save", {{"rid", -1}}, "invalid args `rid` for command `save`: expected a resource id"},
        {"delete", {{"rid", rid}, {"key", "settings"}}, "Command plugin:store|delete not found"},
    };
    for (const Refused& c : cases) {
        SCOPED_TRACE(std::string(c.command).append(" ").append(c.args.dump()));
        CommandResult result = call(c.command, c.args);
        EXPECT_FALSE(result.ok);
        // A refusal carries its text in the same value field that holds the result of a successful
        // call.
        EXPECT_EQ(result.value, json(c.text));
    }
    EXPECT_FALSE(std::filesystem::exists(*app.app_data_folder() / ".." / "escape.json"));

    // The file name is valid here, so the absent folder is the one thing left to refuse.
    CommandResult no_folder =
        handle_store_command(service, app.own_run_parts.writer, "plugin:store|load", {{"path", "x.json"}}, std::nullopt);
    EXPECT_EQ(no_folder.value, json("The application data folder cannot be determined"));
}

}  // namespace
}  // namespace tov
