/*
 * Exercises the settings through a fake app that has both in-memory state and a data folder.
 * Setting the history limit clamps it, stores it in the state and writes the limit and shortcut
 * together to app_settings.json; loading parses that file back. The reader is also tested alone,
 * since it accepts values the setter would clamp.
 */
#include <gtest/gtest.h>

#include "core/app_settings_file.h"
#include "core/settings_ops.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

TEST(AppSettings, ClampOfTheHistoryLimit) {
    struct Case {
        std::uint64_t given, stored;
    };
    // The limit is held between 10 and 100000: 5 is raised to 10, and 250000 is lowered to 100000.
    const Case cases[] = {{0, 10}, {5, 10}, {10, 10}, {11, 11}, {99999, 99999}, {100000, 100000},
                          {250000, 100000}, {UINT64_MAX, 100000}};
    for (const Case& c : cases) {
        FakeAppHandle app;
        set_max_history(c.given, app, app.shared);
        EXPECT_EQ(app.shared.state.max_history, c.stored) << c.given;
        EXPECT_EQ(read_text_file(*app.data_folder / "app_settings.json"),
                  "{\"max_history\":" + std::to_string(c.stored) + ",\"current_shortcut\":\"Ctrl+Shift+V\"}")
            << c.given;
    }
}

TEST(AppSettings, SetMaxHistoryKeepsTheShortcutAndDoesNotTrim) {
    FakeAppHandle app;
    // The quotes in the shortcut must be escaped on writing and restored on loading for the last
    // check to hold.
    app.shared.state.current_shortcut = "Alt+\"Q\"";
    app.shared.state.history.edit([](History::Entries& items) {
        for (std::uint64_t i = 0; i < 120; ++i) items.push_back(clip(i, std::to_string(i)));
    });
    set_max_history(50, app, app.shared);
    // All 120 clips remain although the limit is now 50; lowering it removes nothing by itself.
    EXPECT_EQ(app.shared.state.history.items().size(), 120u);
    EXPECT_EQ(load_app_settings(app), (AppSettingsData{50, "Alt+\"Q\""}));
}

TEST(AppSettings, Reader) {
    // An empty D means readable text that sets nothing, while nullopt means the whole text was
    // refused. A null or absent member leaves just that field unset, and unknown members are
    // skipped. The array form goes by position and needs exactly two elements. The reader does not
    // clamp, so 999999 comes back unchanged.
    struct Case {
        const char* text;
        std::optional<AppSettingsData> data;  // nothing: unreadable
    };
    using D = AppSettingsData;
    const Case cases[] = {
        {R"({"max_history":500,"current_shortcut":"Ctrl+Alt+K"})", D{500, "Ctrl+Alt+K"}},
        {R"( { "current_shortcut" : "F9" } )", D{std::nullopt, "F9"}},
        {R"({"max_history":null})", D{}},
        {R"({"max_history":7,"other":{"a":[1,2]}})", D{7, std::nullopt}},
        {R"({"max_history":999999,"current_shortcut":null})", D{999999, std::nullopt}},
        {R"({})", D{}},
        {R"([500,"Ctrl+Shift+X"])", D{500, "Ctrl+Shift+X"}},
        {R"([null,null])", D{}},
        {R"({"max_history":-1,"current_shortcut":"F1"})", std::nullopt},
        {R"({"max_history":150.5,"current_shortcut":"F1"})", std::nullopt},
        {R"({"max_history":1e3})", std::nullopt},
        {R"({"max_history":"200"})", std::nullopt},
        {R"({"current_shortcut":5})", std::nullopt},
        {R"({"max_history":5,"max_history":6})", std::nullopt},
        {R"([500])", std::nullopt},
        {R"([500,"a",1])", std::nullopt},
        {R"(null)", std::nullopt},
        {R"("text")", std::nullopt},
        {R"({"max_history":5} x)", std::nullopt},
        {"\xEF\xBB\xBF{}", std::nullopt},
        {"{\"current_shortcut\":\"\xFF\"}", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_app_settings(c.text), c.data) << c.text;
}

TEST(AppSettings, LoadWithoutFileOrFolderGivesNothing) {
    FakeAppHandle app;
    EXPECT_EQ(load_app_settings(app), AppSettingsData{});
    // Without a data folder there is no path to read or write, yet the state must still take the
    // new limit.
    app.data_folder.reset();
    EXPECT_EQ(load_app_settings(app), AppSettingsData{});
    set_max_history(300, app, app.shared);  // still answers, nothing written
    EXPECT_EQ(app.shared.state.max_history, 300u);
    EXPECT_FALSE(std::filesystem::exists(app.root / "data"));
}

TEST(AppSettings, LastClipIsACopyOfTheLastText) {
    FakeAppHandle app;
    EXPECT_EQ(get_last_clip(app.shared), "");
    app.shared.state.last_text = "copied \xE2\x82\xAC";
    EXPECT_EQ(get_last_clip(app.shared), "copied \xE2\x82\xAC");
}
