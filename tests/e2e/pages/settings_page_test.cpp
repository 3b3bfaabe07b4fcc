// The settings window of the real program: a Save reaches the three files and the
// history window's next focus, the recorded shortcut then toggles the history window,
// and after Regenerate the old MCP token is refused while the copied configuration's
// token is accepted; the language drop-down, closed and open, is readable in the dark
// and the light scheme.
#include <cstdlib>
#include <fstream>

#include <httplib.h>

#include "pages_fixture.h"

namespace tov::e2e {
namespace {

// Places on the settings window (480 x 520), relative to its corner.
constexpr int kShortcutBadgeX = 405, kShortcutBadgeY = 148;
constexpr int kLightSchemeX = 365, kLightSchemeY = 246;
constexpr int kSlotsTabX = 110, kMcpTabX = 226, kTabY = 61;
constexpr int kSlotLabelX = 240, kSlotOneLabelY = 212;
constexpr int kSaveX = 428, kSaveY = 494;
constexpr int kRegenerateX = 414, kRegenerateY = 302;
constexpr int kCopyConfigX = 86, kCopyConfigY = 358;

const std::string kOldToken(64, 'a');

// The HTTP status of a JSON-RPC "ping" with this bearer token; 0 when nothing answered.
int ping_status(int port, const std::string& token) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    httplib::Headers headers{{"Authorization", "Bearer " + token}, {"Accept", "application/json, text/event-stream"}};
    auto answer = client.Post("/mcp", headers, R"({"jsonrpc":"2.0","id":1,"method":"ping"})", "application/json");
    return answer ? answer->status : 0;
}

// The accent border a focused field draws along its top edge.
bool field_focused(const WindowBox& window, int top_y) {
    return take_area(window, 80, top_y - 6, 320, 12).count(accent_like) >= 100;
}

// Starts the program and opens its settings window from the history window; the box of
// the settings window once its page is drawn (the Save button in the accent colour).
std::optional<WindowBox> start_and_open_settings(ProgramProcess& program) {
    program.start();
    if (!wait_until([&] { return std::filesystem::exists(program.data_folder() / "autostart_initialized"); })) return std::nullopt;
    press_shortcut("ctrl+shift+v");
    std::optional<WindowBox> history = wait_for_focused_history(program);
    if (!history) return std::nullopt;
    std::optional<WindowBox> settings = open_settings_from_history(program, *history);
    if (!settings || !wait_until([&] { return accent_like(take_area(*settings, kSaveX - 20, kSaveY, 1, 1).at(0, 0)); }))
        return std::nullopt;
    return settings;
}

TEST(SettingsPage, SaveReachesFilesAndHistoryShortcutTogglesAndRegeneratedTokenWorks) {
    ProgramProcess program;
    // A running MCP server on a port of its own, with a token the test knows.
    const int port = unused_loopback_port();
    ASSERT_GT(port, 0);
    write_mcp_settings(program, port, kOldToken,
                       {{"clear_history", true}, {"copy_to_clipboard", true}, {"delete_clip", true}, {"paste_clip", true}});
    program.start();
    ASSERT_TRUE(wait_until([&] { return ping_status(port, kOldToken) == 200; })) << program_log(program);

    press_shortcut("ctrl+shift+v");
    std::optional<WindowBox> history = wait_for_focused_history(program);
    ASSERT_TRUE(history) << program_log(program);
    std::optional<WindowBox> settings = open_settings_from_history(program, *history);
    ASSERT_TRUE(settings) << program_log(program);
    ASSERT_EQ(settings->width, 480);
    ASSERT_EQ(settings->height, 520);
    // The page is drawn once the Save button shows in the accent colour.
    ASSERT_TRUE(wait_until([&] { return accent_like(take_area(*settings, kSaveX - 20, kSaveY, 1, 1).at(0, 0)); }));

    // The light scheme previews at once: the window's background turns light.
    auto background = [&] { return luminance(take_area(*settings, 240, 330, 1, 1).at(0, 0)); };
    EXPECT_LT(background(), 80);
    click_in(*settings, kLightSchemeX, kLightSchemeY);
    ASSERT_TRUE(wait_until([&] { return background() > 150; }));

    // The recorder: a click starts it (the badge changes and pulses), Ctrl+Alt+K ends it
    // (the badge settles on the new text).
    auto badge = [&] { return take_area(*settings, 350, 132, 110, 32); };
    ScreenArea idle = badge();
    click_in(*settings, kShortcutBadgeX, kShortcutBadgeY);
    ASSERT_TRUE(wait_until([&] { return !(badge() == idle); }));
    press_keys("ctrl+alt+k");
    ASSERT_TRUE(wait_until([&] { return area_settled(*settings, 350, 132, 110, 32) && !(badge() == idle); }));

    // Slot 1 gets a label and a content. Keys of the page arrive in order, so once the
    // Tab after the content has moved the focus to slot 2's label, all of it is typed.
    click_in(*settings, kSlotsTabX, kTabY);
    ASSERT_TRUE(wait_until([&] { return luminance(take_area(*settings, kSlotLabelX, kSlotOneLabelY, 1, 1).at(0, 0)) >= 245; }));
    click_in(*settings, kSlotLabelX, kSlotOneLabelY);
    ASSERT_TRUE(wait_until([&] { return field_focused(*settings, kSlotOneLabelY - 13); }));
    type_text("Greeting");
    press_keys("Tab");
    type_text("hello from slot one");
    press_keys("Tab");
    ASSERT_TRUE(wait_until([&] { return field_focused(*settings, kSlotOneLabelY + 98 - 13); }));

    // Save: "Saved!", then the window hides, and the three files hold the new values.
    click_in(*settings, kSaveX, kSaveY);
    ASSERT_TRUE(wait_until([&] { return !visible_window(program.pid(), kSettingsTitle); })) << program_log(program);
    auto store = json_file(program.data_folder() / "tovarine-settings.json");
    ASSERT_TRUE(store) << "no tovarine-settings.json";
    EXPECT_EQ((*store)["settings"].value("theme", ""), "light");
    EXPECT_EQ((*store)["settings"].value("hotkey", ""), "Ctrl+Alt+K");
    auto app_settings = json_file(program.data_folder() / "app_settings.json");
    ASSERT_TRUE(app_settings) << "no app_settings.json";
    EXPECT_EQ(app_settings->value("current_shortcut", ""), "Ctrl+Alt+K");
    EXPECT_EQ(app_settings->value("max_history", 0), 200);
    auto slots = json_file(program.data_folder() / "quick_slots.json");
    ASSERT_TRUE(slots && slots->is_array() && slots->size() == 1) << "quick_slots.json: " << (slots ? slots->dump() : "none");
    EXPECT_EQ((*slots)[0].value("slot", ""), "1");
    EXPECT_EQ((*slots)[0].value("name", ""), "Greeting");
    EXPECT_EQ((*slots)[0].value("content", ""), "hello from slot one");

    // The history window stayed while the settings window showed; it gets the focus back
    // when settings hides, and at that focus it takes the saved scheme. The old shortcut
    // does nothing any more; the recorded one hides it and shows it again.
    history = visible_window(program.pid(), kHistoryTitle);
    ASSERT_TRUE(history);
    auto history_background = [&] { return luminance(take_area(*history, 200, 400, 1, 1).at(0, 0)); };
    EXPECT_TRUE(wait_until([&] { return history_background() > 150; })) << "the saved scheme did not reach the history window";
    press_shortcut("ctrl+shift+v");
    std::this_thread::sleep_for(1500ms);  // time for a toggle that must not come
    EXPECT_TRUE(visible_window(program.pid(), kHistoryTitle)) << "the old shortcut still toggles";
    press_shortcut("ctrl+alt+k");
    ASSERT_TRUE(wait_until([&] { return history_hidden(program); })) << "the recorded shortcut does not hide";
    press_shortcut("ctrl+alt+k");
    history = wait_for_focused_history(program);
    ASSERT_TRUE(history) << "the recorded shortcut does not show";
    EXPECT_TRUE(wait_until([&] { return history_background() > 150; })) << "the history window lost the saved scheme";

    // MCP tab: Regenerate, then copy the client configuration and read it back.
    settings = open_settings_from_history(program, *history);
    ASSERT_TRUE(settings);
    click_in(*settings, kMcpTabX, kTabY);
    ASSERT_TRUE(wait_until([&] { return accent_like(take_area(*settings, kCopyConfigX - 58, kCopyConfigY, 1, 1).at(0, 0)); }));
    click_in(*settings, kRegenerateX, kRegenerateY);
    std::string new_token;
    ASSERT_TRUE(wait_until([&] {
        auto mcp = json_file(program.data_folder() / "mcp_settings.json");
        if (!mcp) return false;
        new_token = mcp->value("token", "");
        return !new_token.empty() && new_token != kOldToken;
    })) << "the token was not replaced";

    // The page takes the new token from the command's answer; a copy made before it has
    // is made again.
    std::string copied_token;
    std::string copied_url;
    ASSERT_TRUE(wait_until([&] {
        click_in(*settings, kCopyConfigX, kCopyConfigY);
        return wait_until([&] {
            auto config = nlohmann::json::parse(xclip_read(), nullptr, false);
            if (config.is_discarded()) return false;
            auto server = config["mcpServers"]["tovarine"];
            if (!server.is_object()) return false;
            copied_url = server.value("url", "");
            std::string header = server["headers"].value("Authorization", "");
            if (header.rfind("Bearer ", 0) != 0) return false;
            copied_token = header.substr(7);
            return copied_token == new_token;
        }, 2000ms);
    })) << "clipboard: " << xclip_read();
    EXPECT_EQ(copied_url, "http://127.0.0.1:" + std::to_string(port) + "/mcp");
    EXPECT_EQ(ping_status(port, kOldToken), 401);
    EXPECT_EQ(ping_status(port, copied_token), 200);
}

// The keyboard layout for one test, the US one put back after it for the tests after.
struct KeyboardLayout {
    explicit KeyboardLayout(const std::string& name) { ok = std::system(("setxkbmap " + name).c_str()) == 0; }
    ~KeyboardLayout() { (void)std::system("setxkbmap us"); }
    bool ok = false;
};

struct LayoutCase {
    const char* layout;
    const char* keys;       // what the user presses, by what the keys type (xdotool)
    const char* recorded;   // the shortcut text the recorder gives
    const char* elsewhere;  // the key at the same place on a US keyboard
};

TEST(SettingsPage, RecorderNamesTheKeyByTheLayoutAndThatKeyToggles) {
    for (LayoutCase c : {LayoutCase{"de", "ctrl+z", "Ctrl+Z", "ctrl+y"}, LayoutCase{"fr", "ctrl+a", "Ctrl+A", "ctrl+q"}}) {
        SCOPED_TRACE(c.layout);
        KeyboardLayout layout(c.layout);
        ASSERT_TRUE(layout.ok);
        ProgramProcess program;
        std::optional<WindowBox> settings = start_and_open_settings(program);
        ASSERT_TRUE(settings) << program_log(program);

        auto badge = [&] { return take_area(*settings, 350, 132, 110, 32); };
        ScreenArea idle = badge();
        click_in(*settings, kShortcutBadgeX, kShortcutBadgeY);
        ASSERT_TRUE(wait_until([&] { return !(badge() == idle); }));
        press_keys(c.keys);
        ASSERT_TRUE(wait_until([&] { return area_settled(*settings, 350, 132, 110, 32) && !(badge() == idle); }));
        click_in(*settings, kSaveX, kSaveY);
        ASSERT_TRUE(wait_until([&] { return !visible_window(program.pid(), kSettingsTitle); })) << program_log(program);
        auto app_settings = json_file(program.data_folder() / "app_settings.json");
        ASSERT_TRUE(app_settings) << "no app_settings.json";
        EXPECT_EQ(app_settings->value("current_shortcut", ""), c.recorded);

        // The key at the letter's US place does nothing; the key marked with it hides the window.
        ASSERT_TRUE(wait_for_focused_history(program));
        press_shortcut(c.elsewhere);
        std::this_thread::sleep_for(1500ms);  // time for a toggle that must not come
        EXPECT_TRUE(visible_window(program.pid(), kHistoryTitle)) << c.elsewhere << " toggles";
        press_shortcut(c.keys);
        EXPECT_TRUE(wait_until([&] { return history_hidden(program); })) << c.keys << " does not toggle";
    }
}

// The language drop-down on the general tab, and where its open list shows below it.
constexpr int kLanguageX = 385, kLanguageY = 284;
constexpr int kListX = 320, kListY = 325, kListWidth = 125, kListHeight = 270;

bool dark_pixel(Rgb c) { return luminance(c) < 80; }
bool bright_pixel(Rgb c) { return luminance(c) > 170; }

// Text on a ground of the scheme: most of the area is of the ground's kind (dark in the
// dark scheme, bright in the light one), and enough of it is of the other to be text.
::testing::AssertionResult readable(const ScreenArea& area, bool dark_ground, int min_text_pixels) {
    const int all = area.width * area.height;
    if (all == 0) return ::testing::AssertionFailure() << "the screen could not be read";
    const int dark = area.count(dark_pixel), bright = area.count(bright_pixel);
    const int ground = dark_ground ? dark : bright, text = dark_ground ? bright : dark;
    if (ground * 2 > all && text >= min_text_pixels) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << dark << " dark and " << bright << " bright pixels of " << all;
}

// The saved scheme (none: the default, dark) and whether its ground is dark.
struct SchemeCase {
    const char* theme;
    bool dark_ground;
};

TEST(SettingsPage, LanguageDropDownIsReadableInTheSchemeClosedAndOpen) {
    for (SchemeCase scheme : {SchemeCase{"", true}, SchemeCase{"light", false}}) {
        SCOPED_TRACE(std::string("theme '") + scheme.theme + "'");
        ProgramProcess program;
        if (*scheme.theme) {
            std::filesystem::create_directories(program.data_folder());
            std::ofstream(program.data_folder() / "tovarine-settings.json")
                << nlohmann::json{{"settings", {{"theme", scheme.theme}}}}.dump();
        }
        std::optional<WindowBox> settings = start_and_open_settings(program);
        ASSERT_TRUE(settings) << program_log(program);

        // Closed: the control's own box, without its border.
        ScreenArea closed;
        EXPECT_TRUE(wait_until([&] {
            closed = take_area(*settings, kLanguageX - 55, kLanguageY - 7, 110, 14);
            return readable(closed, scheme.dark_ground, 20);
        }, 5000ms)) << "closed: " << readable(closed, scheme.dark_ground, 20).message();

        // Open: the list is a menu window of its own below the control.
        click_in(*settings, kLanguageX, kLanguageY);
        ScreenArea list;
        EXPECT_TRUE(wait_until([&] {
            list = take_area(*settings, kListX, kListY, kListWidth, kListHeight);
            return readable(list, scheme.dark_ground, 200);
        }, 5000ms)) << "open: " << readable(list, scheme.dark_ground, 200).message();
        press_keys("Escape");
    }
}

}  // namespace
}  // namespace tov::e2e
