#include <gtest/gtest.h>

#include "commands/global_shortcut.h"
#include "core/app_settings_file.h"
#include "core/state_file.h"
#include "fake_services.h"
#include "support/fake_app_handle.h"
#include "support/outcome_text.h"

namespace tov {
namespace {

using testing::FakeAppHandle;
using testing::FakeHotKeys;

struct ShortcutTest : ::testing::Test {
    FakeAppHandle app;
    FakeHotKeys hot_keys;
    // The time of the next key event on the service's clock.
    std::uint64_t now_ms = 1'000'000;
    void SetUp() override { app.hot_keys_impl = &hot_keys; }

    int toggles_of_main() {
        int n = 0;
        for (auto& [op, label] : app.window_ops)
            if (label == "main" && (op == "show" || op == "hide")) ++n;
        return n;
    }
    void fire(ports::HotKeyState s) {
        ASSERT_TRUE(hot_keys.handler);
        hot_keys.handler(s, now_ms);
    }
};

TEST_F(ShortcutTest, RegisterValidTextReplacesEverything) {
    EXPECT_EQ(error_of(register_shortcut(app, "Ctrl+Shift+V")), std::nullopt);
    ASSERT_TRUE(hot_keys.registered);
    EXPECT_TRUE(hot_keys.registered->control && hot_keys.registered->shift);
    EXPECT_EQ(hot_keys.registered->key_code, "KeyV");
    EXPECT_EQ(hot_keys.unregister_calls, 1);
}

TEST_F(ShortcutTest, InvalidTextKeepsTheShortcutInForce) {
    ASSERT_EQ(error_of(register_shortcut(app, "Ctrl+Shift+V")), std::nullopt);
    EXPECT_EQ(error_of(register_shortcut(app, " Ctrl+Shift+ArrowUp")), "Invalid shortcut:  Ctrl+Shift+ArrowUp");
    EXPECT_EQ(hot_keys.unregister_calls, 1);
    ASSERT_TRUE(hot_keys.registered);
    EXPECT_EQ(hot_keys.registered->key_code, "KeyV");
}

TEST_F(ShortcutTest, RefusedRegistrationLeavesNoneAndAnswersTheReason) {
    ASSERT_EQ(error_of(register_shortcut(app, "Ctrl+Shift+V")), std::nullopt);
    hot_keys.refuse_with = "taken by another application";
    EXPECT_EQ(error_of(register_shortcut(app, "Ctrl+Shift+Q")), "taken by another application");
    EXPECT_FALSE(hot_keys.registered);
}

TEST_F(ShortcutTest, DebounceOnPressAndRelease) {
    ASSERT_EQ(error_of(register_shortcut(app, "Ctrl+Shift+V")), std::nullopt);
    // Press, release 100 ms later: one toggle (shows).
    fire(ports::HotKeyState::pressed);
    now_ms += 100;
    fire(ports::HotKeyState::released);
    EXPECT_EQ(toggles_of_main(), 1);
    EXPECT_TRUE(app.is_window_visible("main"));

    // A press held for 600 ms toggles at the press and again at the release.
    now_ms += 1000;
    fire(ports::HotKeyState::pressed);  // hides (it was shown)
    EXPECT_FALSE(app.is_window_visible("main"));
    now_ms += 600;
    fire(ports::HotKeyState::released);  // shows again
    EXPECT_TRUE(app.is_window_visible("main"));
    EXPECT_EQ(toggles_of_main(), 3);

    // Two presses 300 ms apart toggle once, 700 ms apart twice.
    now_ms += 1000;
    fire(ports::HotKeyState::pressed);
    now_ms += 300;
    fire(ports::HotKeyState::pressed);
    EXPECT_EQ(toggles_of_main(), 4);
    now_ms += 700;
    fire(ports::HotKeyState::pressed);
    EXPECT_EQ(toggles_of_main(), 5);
}

TEST_F(ShortcutTest, DebounceExactlyAtTheLimitToggles) {
    ASSERT_EQ(error_of(register_shortcut(app, "F9")), std::nullopt);
    fire(ports::HotKeyState::pressed);
    now_ms += 499;
    fire(ports::HotKeyState::released);
    EXPECT_EQ(toggles_of_main(), 1);
    now_ms += 1;  // 500 ms after the toggle
    fire(ports::HotKeyState::pressed);
    EXPECT_EQ(toggles_of_main(), 2);
}

TEST_F(ShortcutTest, DebounceIgnoresTheWallClock) {
    ASSERT_EQ(error_of(register_shortcut(app, "F9")), std::nullopt);
    // A wall clock before the epoch, or stepped back, changes nothing: the debounce
    // runs on the key events' own times.
    app.own_run_parts.clock.source = []() -> std::int64_t { return -5000; };
    fire(ports::HotKeyState::pressed);
    now_ms += 100;
    app.own_run_parts.clock.source = []() -> std::int64_t { return 10; };
    fire(ports::HotKeyState::released);
    EXPECT_EQ(toggles_of_main(), 1);
    now_ms += 600;
    fire(ports::HotKeyState::pressed);
    EXPECT_EQ(toggles_of_main(), 2);
}

// Under load the handlers run late and out of turn: the release of a press can come
// after the next press was handled. Only the events' own times count.
TEST_F(ShortcutTest, LateOrOvertakenEventsCountByTheirOwnTimes) {
    ASSERT_EQ(error_of(register_shortcut(app, "Ctrl+Shift+V")), std::nullopt);
    const std::uint64_t first = now_ms;
    fire(ports::HotKeyState::pressed);  // shows
    // A second press 200 ms later, handled seconds later: still inside the bound.
    now_ms = first + 200;
    fire(ports::HotKeyState::pressed);
    now_ms = first + 300;
    fire(ports::HotKeyState::released);
    EXPECT_EQ(toggles_of_main(), 1);
    EXPECT_TRUE(app.is_window_visible("main"));

    // A press 700 ms after the toggle hides; the release of the press before it, handled
    // only now, is older than that toggle and changes nothing.
    now_ms = first + 700;
    fire(ports::HotKeyState::pressed);
    EXPECT_EQ(toggles_of_main(), 2);
    now_ms = first + 650;
    fire(ports::HotKeyState::released);
    EXPECT_EQ(toggles_of_main(), 2);
    EXPECT_FALSE(app.is_window_visible("main"));
}

TEST_F(ShortcutTest, FirstActivationTogglesEvenRightAfterBoot) {
    now_ms = 3;  // a monotonic clock may start near zero
    ASSERT_EQ(error_of(register_shortcut(app, "F9")), std::nullopt);
    fire(ports::HotKeyState::pressed);
    EXPECT_EQ(toggles_of_main(), 1);
    now_ms = 200;
    fire(ports::HotKeyState::released);
    EXPECT_EQ(toggles_of_main(), 1);
}

TEST_F(ShortcutTest, SettingsVisibleBlocksTheToggle) {
    ASSERT_EQ(error_of(register_shortcut(app, "F9")), std::nullopt);
    app.visible.insert("settings");
    fire(ports::HotKeyState::pressed);
    EXPECT_EQ(toggles_of_main(), 0);
}

TEST_F(ShortcutTest, UpdateStoresAndSavesOnlyOnSuccess) {
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.max_history = 321;
    }
    ASSERT_EQ(error_of(update_shortcut("Ctrl+Shift+Q", app, app.shared)), std::nullopt);
    EXPECT_EQ(hot_keys.registered->key_code, "KeyQ");
    EXPECT_EQ(app.shared.state.current_shortcut, "Ctrl+Shift+Q");
    auto saved = load_app_settings(app);
    EXPECT_EQ(saved.max_history, 321u);
    EXPECT_EQ(saved.current_shortcut, "Ctrl+Shift+Q");

    EXPECT_EQ(error_of(update_shortcut("Ctrl+Shift+ArrowUp", app, app.shared)), "Invalid shortcut: Ctrl+Shift+ArrowUp");
    EXPECT_EQ(app.shared.state.current_shortcut, "Ctrl+Shift+Q");
    EXPECT_EQ(hot_keys.registered->key_code, "KeyQ");

    hot_keys.refuse_with = "grab refused";
    EXPECT_EQ(error_of(update_shortcut("Alt+F4", app, app.shared)), "grab refused");
    EXPECT_EQ(app.shared.state.current_shortcut, "Ctrl+Shift+Q");
    EXPECT_EQ(load_app_settings(app).current_shortcut, "Ctrl+Shift+Q");
    EXPECT_FALSE(hot_keys.registered);
}

TEST_F(ShortcutTest, UpdateKeepsTheTextAsSent) {
    ASSERT_EQ(error_of(update_shortcut(" ctrl + alt + k ", app, app.shared)), std::nullopt);
    EXPECT_EQ(app.shared.state.current_shortcut, " ctrl + alt + k ");
    EXPECT_EQ(load_app_settings(app).current_shortcut, " ctrl + alt + k ");
}

TEST_F(ShortcutTest, PauseThenResumeRestoresTheStoredShortcut) {
    ASSERT_EQ(error_of(register_shortcut(app, "Ctrl+Shift+V")), std::nullopt);
    pause_shortcut(app);
    EXPECT_FALSE(hot_keys.registered);
    EXPECT_EQ(app.shared.state.current_shortcut, "Ctrl+Shift+V");
    resume_shortcut(app, app.shared);
    ASSERT_TRUE(hot_keys.registered);
    EXPECT_EQ(hot_keys.registered->key_code, "KeyV");
}

TEST_F(ShortcutTest, ResumeWithAnInvalidStoredTextRegistersNothing) {
    app.shared.state.current_shortcut = "Ctrl+Shift+Nope";
    resume_shortcut(app, app.shared);
    EXPECT_FALSE(hot_keys.registered);
    EXPECT_TRUE(hot_keys.registrations.empty());
}

}  // namespace
}  // namespace tov
