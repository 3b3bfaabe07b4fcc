/*
 * Runs the whole set-up of the program against fakes and checks what it leaves behind. A test
 * first puts state files into the handle's data folder and sets the failures it wants, then calls
 * setup(), and then reads the shared state, the registered shortcut, the tray, the autostart
 * counter and the recorded window operations. That order matters, because set-up reads the files
 * and meets the failures while it runs. Some tests go on to call the handlers that set-up gave to
 * the tray and the hot keys, as the desktop would.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "app/setup_app.h"
#include "commands/global_shortcut.h"
#include "core/state_file.h"
#include "mcp/mcp_server.h"
#include "fake_services.h"
#include "support/fake_app_handle.h"
#include "support/outcome_text.h"

namespace tov {
namespace {

using testing::FakeAppHandle;

// The handle gets only the addresses of the fakes, so a test can hand the same fakes to a second
// handle, as the test of the history limit does.
struct SetupTest : ::testing::Test {
    FakeAppHandle app;
    testing::FakeHotKeys hot_keys;
    testing::FakeAutostart autostart;
    testing::FakeTray tray;
    int watchers_started = 0;
    std::vector<int> exits;
    SetupExtras extras;

    void SetUp() override {
        app.hot_keys_impl = &hot_keys;
        app.autostart_impl = &autostart;
        app.tray_impl = &tray;
        // Records the exit code instead of ending the process, so a test can choose "quit" and
        // carry on.
        extras.exit_program = [this](int code) { exits.push_back(code); };
        extras.start_watcher = [this](AppHandle&) { ++watchers_started; };
        // A single pixel with four distinct bytes, enough to recognise the image again in the
        // tray.
        extras.tray_image = ports::TrayImage{1, 1, {1, 2, 3, 4}};
    }
    // Puts a file in place before set-up runs. The assertion inside ends only this helper when it
    // fails, not the test that called it.
    void write(const char* name, const std::string& text) {
        ASSERT_TRUE(write_state_file(app.own_run_parts.writer, *app.data_folder / name, text).ok());
    }
    // Gives nothing on success and the error's text on failure, so one comparison covers both.
    std::optional<std::string> setup() { return error_of(setup_app(app, extras)); }
};

TEST_F(SetupTest, NoFilesGivesTheDefaults) {
    ASSERT_EQ(setup(), std::nullopt);
    const AppState& s = app.shared.state;
    EXPECT_TRUE(s.history.items().empty());
    EXPECT_TRUE(s.excluded_apps.empty());
    EXPECT_TRUE(s.quick_slots.empty());
    // With an empty history there is no largest id to follow, so counting starts at 0.
    EXPECT_EQ(s.next_id, 0u);
    EXPECT_EQ(s.interval_hours, 0u);
    EXPECT_EQ(s.last_backup_at, 0u);
    EXPECT_EQ(s.max_history, 200u);
    EXPECT_EQ(s.current_shortcut, "Ctrl+Shift+V");
    ASSERT_TRUE(hot_keys.registered);
    EXPECT_TRUE(hot_keys.registered->control && hot_keys.registered->shift && !hot_keys.registered->alt);
    EXPECT_EQ(hot_keys.registered->key_code, "KeyV");
    // First run: start at log-in enabled and the marker written.
    EXPECT_EQ(autostart.enable_calls, 1);
    // The marker is what keeps later starts from enabling the autostart again.
    EXPECT_EQ(read_file(*app.data_folder / "autostart_initialized"), "1");
    // The MCP step ran: its settings file exists with a token.
    EXPECT_TRUE(std::filesystem::exists(*app.data_folder / "mcp_settings.json"));
    EXPECT_FALSE(s.mcp_config.token.empty());
    EXPECT_EQ(watchers_started, 1);
    // Set-up shows no window.
    EXPECT_TRUE(app.window_ops.empty());
}

TEST_F(SetupTest, StoredFilesAreLoadedAndTheNextIdFollowsTheLargest) {
    // The larger id stands first on purpose: an id taken from the last entry would be 4, while the
    // right one is 41 + 1 = 42.
    write("history.json",
          R"([{"id":41,"text":"b","pinned":true,"created_at":5,"tags":[]},)"
          R"({"id":3,"text":"a","pinned":false,"created_at":4,"tags":["t"]}])");
    write("excluded_apps.json", R"(["keepass"])");
    write("quick_slots.json", R"([{"slot":"a","name":"A","content":"x"}])");
    write("backup_config.json", R"({"interval_hours":24,"last_backup_at":1700000000})");
    // Both values differ from the defaults of 200 and Ctrl+Shift+V, so the checks below can pass
    // only if the file was read.
    write("app_settings.json", R"({"max_history":500,"current_shortcut":"Alt+F9"})");
    ASSERT_EQ(setup(), std::nullopt);
    const AppState& s = app.shared.state;
    ASSERT_EQ(s.history.items().size(), 2u);
    EXPECT_EQ(s.history.items()[0].id, 41u);  // stored order kept
    EXPECT_EQ(s.next_id, 42u);
    EXPECT_EQ(s.excluded_apps, std::vector<std::string>{"keepass"});
    ASSERT_EQ(s.quick_slots.size(), 1u);
    EXPECT_EQ(s.interval_hours, 24u);
    EXPECT_EQ(s.last_backup_at, 1700000000u);
    EXPECT_EQ(s.max_history, 500u);
    EXPECT_EQ(s.current_shortcut, "Alt+F9");
    ASSERT_TRUE(hot_keys.registered);
    EXPECT_TRUE(hot_keys.registered->alt);
    EXPECT_EQ(hot_keys.registered->key_code, "F9");
}

TEST_F(SetupTest, HistoryLimitIsClampedAndMissingValuesKeepDefaults) {
    struct Case {
        const char* file;
        std::uint64_t limit;
        const char* shortcut;
    };
    // The limit is held between 10 and 100000, both included: 5 becomes 10, 250000 becomes 100000,
    // and the two bounds stay as they are. A null falls back to the default for that value alone,
    // so the row with a null limit still keeps Ctrl+Alt+K. Text that is not JSON gives both
    // defaults.
    const Case cases[] = {
        {R"({"max_history":5,"current_shortcut":"Ctrl+Shift+V"})", 10, "Ctrl+Shift+V"},
        {R"({"max_history":250000,"current_shortcut":"Ctrl+Shift+V"})", 100000, "Ctrl+Shift+V"},
        {R"({"max_history":10,"current_shortcut":"Ctrl+Shift+V"})", 10, "Ctrl+Shift+V"},
        {R"({"max_history":100000,"current_shortcut":"Ctrl+Shift+V"})", 100000, "Ctrl+Shift+V"},
        {R"({"max_history":null,"current_shortcut":"Ctrl+Alt+K"})", 200, "Ctrl+Alt+K"},
        {R"({"max_history":300,"current_shortcut":null})", 300, "Ctrl+Shift+V"},
        {R"(not json)", 200, "Ctrl+Shift+V"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Each row gets its own handle, so a value loaded for an earlier row cannot make a later
        // one pass. The fakes are shared, but nothing here is read from them.
        FakeAppHandle fresh;
        fresh.hot_keys_impl = &hot_keys;
        fresh.autostart_impl = &autostart;
        fresh.tray_impl = &tray;
        ASSERT_TRUE(write_state_file(fresh.own_run_parts.writer, *fresh.data_folder / "app_settings.json", c.file).ok());
        ASSERT_EQ(error_of(setup_app(fresh, extras)), std::nullopt);
        EXPECT_EQ(fresh.shared.state.max_history, c.limit);
        EXPECT_EQ(fresh.shared.state.current_shortcut, c.shortcut);
    }
}

// The limit does not shorten a stored history at start: 15 entries with a limit of 10 all stay.
TEST_F(SetupTest, HistoryOverTheLimitIsNotTrimmed) {
    std::string history = "[";
    // Builds the ids 0 to 14, with a comma before every entry but the first; the next id is
    // therefore 14 + 1 = 15.
    for (int i = 0; i < 15; ++i)
        history += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"text":"t)" + std::to_string(i) +
                   R"(","pinned":false,"created_at":1,"tags":[]})";
    write("history.json", history + "]");
    write("app_settings.json", R"({"max_history":10,"current_shortcut":"Ctrl+Shift+V"})");
    ASSERT_EQ(setup(), std::nullopt);
    EXPECT_EQ(app.shared.state.history.items().size(), 15u);
    EXPECT_EQ(app.shared.state.next_id, 15u);
}

TEST_F(SetupTest, InvalidStoredShortcutLeavesNoneAndSetUpGoesOn) {
    write("app_settings.json", R"({"max_history":200,"current_shortcut":"Ctrl+Shift+ArrowUp"})");
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(setup(), std::nullopt);
    // The whole output is compared, so a second line from any other step of set-up would fail the
    // test too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovarine: Invalid shortcut: Ctrl+Shift+ArrowUp, so the global shortcut does nothing; choose another one "
              "in the settings\n");
    EXPECT_FALSE(hot_keys.registered);
    // The fake refuses nothing here and would have recorded a registration, so an empty list shows
    // that the invalid text never got that far.
    EXPECT_TRUE(hot_keys.registrations.empty());
    // The stored text stays in the state although it cannot be used; it is not replaced by the
    // default.
    EXPECT_EQ(app.shared.state.current_shortcut, "Ctrl+Shift+ArrowUp");
    EXPECT_TRUE(tray.built);
    EXPECT_EQ(watchers_started, 1);
}

TEST_F(SetupTest, RefusedShortcutDoesNotStopSetUpAndIsOneLineOnStandardError) {
    // No settings file is written, so it is the valid default shortcut that gets refused, and the
    // reason must appear in the message word for word.
    hot_keys.refuse_with = "held by another application";
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(setup(), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "tovarine: held by another application, so the global shortcut does nothing; choose another one in the "
              "settings\n");
    EXPECT_FALSE(hot_keys.registered);
    EXPECT_EQ(watchers_started, 1);
}

TEST_F(SetupTest, MarkerPresentLeavesStartAtLogInAlone) {
    // The marker alone decides: autostart.enabled is false here, as it would be after a user
    // switched it off, and set-up must not turn it back on.
    write("autostart_initialized", "1");
    ASSERT_EQ(setup(), std::nullopt);
    EXPECT_EQ(autostart.enable_calls, 0);
}

TEST_F(SetupTest, MarkerIsWrittenEvenWhenEnablingFails) {
    autostart.fail_with = "read-only folder";
    ASSERT_EQ(setup(), std::nullopt);
    EXPECT_EQ(autostart.enable_calls, 1);
    EXPECT_TRUE(std::filesystem::exists(*app.data_folder / "autostart_initialized"));
    // The next start does not try again.
    ensure_autostart_once(app);
    EXPECT_EQ(autostart.enable_calls, 1);
}

// At each start an entry of ours for another copy is written again for this one; one
// for this copy, a removed one and one the user edited stay as they are.
TEST_F(SetupTest, AStartEntryForAnotherCopyIsWrittenAgainAtEachStart) {
    // With the marker present the first-run step adds nothing to enable_calls, so the count shows
    // only the rewriting of an entry.
    write("autostart_initialized", "1");
    struct Case {
        const char* name;
        std::optional<std::string> entry_starts;
        int writes;
    } cases[] = {
        {"another copy", "/home/u/tovarine/build/release/src/tovarine", 1},
        {"this copy", "/usr/bin/tovarine", 0},
        {"missing or edited", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The counter adds up over the runs, and all rows use the same fake.
        autostart.enable_calls = 0;
        autostart.entry_starts = c.entry_starts;
        // Set-up runs once per row on the same handle, so the state goes back to its defaults
        // first.
        app.shared.state = default_app_state();
        ASSERT_EQ(setup(), std::nullopt);
        EXPECT_EQ(autostart.enable_calls, c.writes);
    }
}

TEST_F(SetupTest, NoDataFolderSkipsTheFirstRunStep) {
    // Without a folder the marker could not be kept and each start would count as the first, so
    // the step must do nothing.
    app.data_folder.reset();
    ensure_autostart_once(app);
    EXPECT_EQ(autostart.enable_calls, 0);
}

TEST_F(SetupTest, TrayIconWithItsMenu) {
    ASSERT_EQ(setup(), std::nullopt);
    ASSERT_TRUE(tray.built);
    EXPECT_EQ(tray.built->tooltip, "Tovarine");
    ASSERT_TRUE(tray.built->image);
    EXPECT_EQ(tray.built->image->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(tray.built->menu.size(), 3u);
    EXPECT_EQ(tray.built->menu[0].id, "show");
    EXPECT_EQ(tray.built->menu[0].label, "Show");
    EXPECT_EQ(tray.built->menu[1].id, "settings");
    EXPECT_EQ(tray.built->menu[1].label, "Settings");
    EXPECT_EQ(tray.built->menu[2].id, "quit");
    EXPECT_EQ(tray.built->menu[2].label, "Quit");
}

TEST_F(SetupTest, TrayFailureIsTheAnswerAndNoWatcherStarts) {
    // The watcher starts after the tray is built, so this error ends set-up before it gets there.
    tray.fail_with = "Failed to create the tray icon";
    EXPECT_EQ(setup(), "Failed to create the tray icon");
    EXPECT_EQ(watchers_started, 0);
}

// The start ends on this error: a server it already started is stopped first, so the
// process does not end under a serving thread.
TEST_F(SetupTest, TrayFailureStopsTheServerThatSetUpStarted) {
    // Finds a free port for the server. The zeroed address has port 0, which lets the system
    // choose one; getsockname then reads the choice back, and the socket is closed so that the
    // server can bind the port itself.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
    ::close(probe);
    // The port is kept in network byte order and must be turned round before it is written as a
    // number.
    const std::string port = std::to_string(ntohs(address.sin_port));
    // Both enabled and auto_start are set, so that set-up starts the server before it reaches the
    // failing tray.
    write("mcp_settings.json", std::string(R"({"enabled":true,"auto_start":true,"port":)")
                                   .append(port)
                                   .append(R"(,"token":"tok","readonly_master":false,"redact_secrets":false,)")
                                   .append(R"("private_mode":false,"require_approval":{}})"));
    tray.fail_with = "Failed to create the tray icon";
    EXPECT_EQ(setup(), "Failed to create the tray icon");
    // With a waiting time of zero this holds only if the server had already ended when setup()
    // returned.
    EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::milliseconds(0)));
}

TEST_F(SetupTest, TrayMenuAndIconHandlers) {
    ASSERT_EQ(setup(), std::nullopt);
    using Ops = std::vector<std::pair<std::string, std::string>>;

    EXPECT_TRUE(tray.activate_menu_item("show"));
    EXPECT_EQ(app.window_ops, (Ops{{"show", "main"}, {"focus", "main"}}));
    EXPECT_TRUE(tray.activate_menu_item("settings"));
    EXPECT_EQ(app.window_ops.back(), (std::pair<std::string, std::string>{"focus", "settings"}));
    app.window_ops.clear();
    EXPECT_TRUE(tray.activate_menu_item("show"));  // the settings window is visible: nothing
    EXPECT_TRUE(app.window_ops.empty());
    // Called directly, because activate_menu_item returns false for an id that is not in the menu
    // and would not reach the handler.
    tray.on_menu("unknown");
    EXPECT_TRUE(app.window_ops.empty());
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(tray.activate_menu_item("quit"));
    EXPECT_EQ(exits, std::vector<int>{0});

    // Both windows count as visible by now, and a visible settings window would block the click
    // tested below.
    app.visible.clear();
    using ports::TrayButton;
    using ports::TrayButtonState;
    using ports::TrayEventKind;
    // Each event differs from the one that counts, a left click on release, in its kind, its
    // button or its state.
    const ports::TrayIconEvent ignored[] = {
        {TrayEventKind::click, TrayButton::left, TrayButtonState::down},
        {TrayEventKind::click, TrayButton::right, TrayButtonState::up},
        {TrayEventKind::click, TrayButton::middle, TrayButtonState::up},
        {TrayEventKind::double_click, TrayButton::left, TrayButtonState::up},
        {TrayEventKind::enter, TrayButton::left, TrayButtonState::up},
        {TrayEventKind::move, TrayButton::left, TrayButtonState::up},
        {TrayEventKind::leave, TrayButton::left, TrayButtonState::up},
    };
    for (const auto& e : ignored) tray.on_icon(e);
    EXPECT_TRUE(app.window_ops.empty());
    tray.on_icon({TrayEventKind::click, TrayButton::left, TrayButtonState::up});
    EXPECT_EQ(app.window_ops, (Ops{{"show", "main"}, {"focus", "main"}}));
}

TEST_F(SetupTest, TheRegisteredShortcutTogglesTheHistoryWindow) {
    ASSERT_EQ(setup(), std::nullopt);
    ASSERT_TRUE(hot_keys.handler);
    // Set-up shows no window, so the first press must show the history window.
    hot_keys.handler(ports::HotKeyState::pressed, 1000);
    EXPECT_TRUE(app.is_window_visible("main"));
}

}  // namespace
}  // namespace tov
