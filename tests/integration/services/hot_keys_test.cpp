#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/global_shortcut.h"
#include "core/app_settings_file.h"
#include "integration/services/wait_for.h"
#include "platform/x11/x11_hot_keys.h"
#include "support/fake_app_handle.h"
#include "support/outcome_text.h"

namespace tov::platform {
namespace {

using tov::testing::run_command;
using tov::testing::wait_for;

// Another X client, for holding grabs the service must respect.
struct OtherClient {
    OtherClient() {
        conn = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    }
    ~OtherClient() { xcb_disconnect(conn); }
    bool grab(std::uint16_t mods, unsigned keycode) {
        auto cookie = xcb_grab_key_checked(conn, 1, root, mods, static_cast<xcb_keycode_t>(keycode),
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(conn, cookie);
        std::free(error);
        return error == nullptr;
    }
    void ungrab(std::uint16_t mods, unsigned keycode) {
        std::free(xcb_request_check(conn, xcb_ungrab_key_checked(conn, static_cast<xcb_keycode_t>(keycode), root, mods)));
    }
    xcb_connection_t* conn;
    xcb_window_t root;
};

// Xvfb keeps Num Lock on the second modifier bit.
constexpr std::uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr std::uint16_t kCtrlShift = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

struct Recorder {
    std::mutex mutex;
    std::vector<ports::HotKeyState> states;
    std::vector<std::uint64_t> times;  // at_ms of each
    ports::HotKeyHandler handler() {
        return [this](ports::HotKeyState state, std::uint64_t at_ms) {
            std::lock_guard<std::mutex> lock(mutex);
            states.push_back(state);
            times.push_back(at_ms);
        };
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return states.size();
    }
    std::vector<ports::HotKeyState> copy() {
        std::lock_guard<std::mutex> lock(mutex);
        return states;
    }
};

ports::HotKeyCombo ctrl_shift(const char* key) {
    ports::HotKeyCombo combo;
    combo.control = true;
    combo.shift = true;
    combo.key_code = key;
    return combo;
}

TEST(X11HotKeys, KeyCodesTypeTheirKeysInTheUsLayout) {
    OtherClient client;
    const xcb_setup_t* setup = xcb_get_setup(client.conn);
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    auto* reply = xcb_get_keyboard_mapping_reply(
        client.conn, xcb_get_keyboard_mapping(client.conn, setup->min_keycode, count), nullptr);
    ASSERT_NE(reply, nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    auto first_keysym = [&](unsigned keycode) {
        return syms[(keycode - setup->min_keycode) * reply->keysyms_per_keycode];
    };

    struct KeyCase {
        std::string code;
        xcb_keysym_t keysym;
    };
    std::vector<KeyCase> cases;
    for (char c = 'A'; c <= 'Z'; ++c) cases.push_back({std::string("Key") + c, static_cast<xcb_keysym_t>(c - 'A' + 'a')});
    for (char c = '0'; c <= '9'; ++c) cases.push_back({std::string("Digit") + c, static_cast<xcb_keysym_t>(c)});
    for (unsigned f = 1; f <= 12; ++f) cases.push_back({std::string("F").append(std::to_string(f)), XK_F1 + f - 1});
    cases.push_back({"Tab", XK_Tab});
    cases.push_back({"Space", XK_space});
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.code);
        auto keycode = x11_keycode_for(c.code);
        ASSERT_TRUE(keycode.has_value());
        EXPECT_EQ(first_keysym(*keycode), c.keysym);
    }
    std::free(reply);

    for (const char* unknown : {"ArrowUp", "keyv", "Key", "", "Digit10", "F13", "Enter"})
        EXPECT_FALSE(x11_keycode_for(unknown).has_value()) << unknown;
}

TEST(X11HotKeys, TypedShortcutReportsPressThenRelease) {
    auto keys = make_x11_hot_keys();
    Recorder recorder;
    ASSERT_EQ(error_of(keys->register_hot_key(ctrl_shift("KeyV"), recorder.handler())), std::nullopt);

    ASSERT_EQ(run_command("xdotool key ctrl+shift+v"), 0);
    ASSERT_TRUE(wait_for([&] { return recorder.count() >= 2; }));
    EXPECT_EQ(recorder.copy(), (std::vector<ports::HotKeyState>{ports::HotKeyState::pressed, ports::HotKeyState::released}));

    // With Caps Lock on, the same keys still reach the program.
    ASSERT_EQ(run_command("xdotool key Caps_Lock key ctrl+shift+v key Caps_Lock"), 0);
    ASSERT_TRUE(wait_for([&] { return recorder.count() >= 4; }));
    EXPECT_EQ(recorder.copy().size(), 4u);
    EXPECT_EQ(recorder.copy()[2], ports::HotKeyState::pressed);
    EXPECT_EQ(recorder.copy()[3], ports::HotKeyState::released);
}

TEST(X11HotKeys, HeldKeysReleaseOnlyWhenTheKeyGoesUp) {
    auto keys = make_x11_hot_keys();
    Recorder recorder;
    ASSERT_EQ(error_of(keys->register_hot_key(ctrl_shift("F9"), recorder.handler())), std::nullopt);

    ASSERT_EQ(run_command("xdotool keydown ctrl+shift+F9"), 0);
    ASSERT_TRUE(wait_for([&] { return recorder.count() >= 1; }));
    // The key is still down: give the 50 ms poll several rounds to get it wrong.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(recorder.copy(), std::vector<ports::HotKeyState>{ports::HotKeyState::pressed});

    ASSERT_EQ(run_command("xdotool keyup F9 keyup ctrl+shift"), 0);
    ASSERT_TRUE(wait_for([&] { return recorder.count() >= 2; }));
    EXPECT_EQ(recorder.copy(), (std::vector<ports::HotKeyState>{ports::HotKeyState::pressed, ports::HotKeyState::released}));
}

// The program's press handler waits for the main loop, which may be busy for seconds.
// The release of a short press is still seen when the key goes up, while that handler
// waits, so the debounce takes it for the short press it was.
TEST(X11HotKeys, ReleaseIsSeenWhileThePressHandlerStillWaits) {
    auto keys = make_x11_hot_keys();
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    bool press_done = false;
    bool released_during_press = false;
    ASSERT_EQ(error_of(keys->register_hot_key(ctrl_shift("F8"),
                                              [&](ports::HotKeyState state, std::uint64_t) {
                                                  std::unique_lock<std::mutex> lock(mutex);
                                                  if (state == ports::HotKeyState::released) {
                                                      released = true;
                                                      changed.notify_all();
                                                      return;
                                                  }
                                                  released_during_press = changed.wait_for(
                                                      lock, std::chrono::seconds(5), [&] { return released; });
                                                  press_done = true;
                                              })),
              std::nullopt);

    ASSERT_EQ(run_command("xdotool key ctrl+shift+F8"), 0);
    ASSERT_TRUE(wait_for([&] {
        std::lock_guard<std::mutex> lock(mutex);
        return press_done && released;
    }));
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_TRUE(released_during_press);
}

// Each event carries the time of the key itself, from the X server's stamps: a second
// press whose handler runs only after a slow handler of the first returned is still
// dated 200 ms after it, and every release comes after its press.
TEST(X11HotKeys, EventTimesAreTheKeysOwnEvenBehindASlowHandler) {
    auto keys = make_x11_hot_keys();
    Recorder recorder;
    constexpr auto kSlowHandler = std::chrono::milliseconds(3000);
    ports::HotKeyHandler record = recorder.handler();
    ASSERT_EQ(error_of(keys->register_hot_key(ctrl_shift("F6"),
                                              [&](ports::HotKeyState state, std::uint64_t at_ms) {
                                                  record(state, at_ms);
                                                  if (state == ports::HotKeyState::pressed && recorder.count() == 1)
                                                      std::this_thread::sleep_for(kSlowHandler);
                                              })),
              std::nullopt);

    ASSERT_EQ(run_command("xdotool key ctrl+shift+F6 sleep 0.2 key ctrl+shift+F6"), 0);
    ASSERT_TRUE(wait_for([&] { return recorder.count() >= 4; }, std::chrono::seconds(20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // nothing more comes
    // The handlers ran out of turn (the releases while the first press's still slept);
    // put in the order of their times, the events are the two presses and releases.
    std::lock_guard<std::mutex> lock(recorder.mutex);
    std::vector<std::pair<std::uint64_t, ports::HotKeyState>> events;
    for (std::size_t i = 0; i < recorder.states.size(); ++i) events.emplace_back(recorder.times[i], recorder.states[i]);
    std::sort(events.begin(), events.end());
    using S = ports::HotKeyState;
    std::vector<S> states;
    for (const auto& e : events) states.push_back(e.second);
    ASSERT_EQ(states, (std::vector<S>{S::pressed, S::released, S::pressed, S::released}));
    // The second press was handled seconds after the first; its time is its own.
    EXPECT_LT(events[2].first - events[0].first, 1500u);
}

TEST(X11HotKeys, CombinationHeldByAnotherClientIsRefusedAndLeavesNothing) {
    unsigned q = *x11_keycode_for("KeyQ");
    struct HeldCase {
        const char* what;
        std::uint16_t other_mods;
    };
    const HeldCase cases[] = {
        {"the plain combination", kCtrlShift},
        {"only its Num Lock variant", static_cast<std::uint16_t>(kCtrlShift | kNumLock)},
    };
    for (const HeldCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto keys = make_x11_hot_keys();
        Recorder recorder;
        {
            OtherClient holder;
            ASSERT_TRUE(holder.grab(c.other_mods, q));
            Outcome registered = keys->register_hot_key(ctrl_shift("KeyQ"), recorder.handler());
            ASSERT_TRUE(registered.failed());
            EXPECT_EQ(registered.error(),
                      "Failed to register shortcut Ctrl+Shift+Q: another application already uses it");
        }  // the holder's connection closes and its grab goes with it

        // Nothing of the refused registration stayed behind: a third client gets every
        // variant of the combination.
        OtherClient third;
        for (std::uint16_t variant : {std::uint16_t(0), std::uint16_t(XCB_MOD_MASK_LOCK), kNumLock,
                                      std::uint16_t(XCB_MOD_MASK_LOCK | kNumLock)})
            EXPECT_TRUE(third.grab(static_cast<std::uint16_t>(kCtrlShift | variant), q)) << variant;
    }
}

// The settings page's Save of a combination another program holds: "update_shortcut"
// answers the refusal, and the shortcut in force and its file stay as they were.
TEST(X11HotKeys, UpdateShortcutAnswersACombinationAnotherProgramHolds) {
    tov::testing::FakeAppHandle app;
    auto keys = make_x11_hot_keys();
    app.hot_keys_impl = keys.get();
    ASSERT_EQ(error_of(update_shortcut("Ctrl+Shift+J", app, app.shared)), std::nullopt);

    OtherClient holder;
    ASSERT_TRUE(holder.grab(kCtrlShift, *x11_keycode_for("KeyK")));
    EXPECT_EQ(error_of(update_shortcut("Ctrl+Shift+K", app, app.shared)),
              "Failed to register shortcut Ctrl+Shift+K: another application already uses it");
    EXPECT_EQ(app.shared.state.current_shortcut, "Ctrl+Shift+J");
    EXPECT_EQ(load_app_settings(app).current_shortcut, "Ctrl+Shift+J");
}

TEST(X11HotKeys, UnregisterAllReleasesTheGrab) {
    unsigned key = *x11_keycode_for("Digit7");
    auto keys = make_x11_hot_keys();
    Recorder recorder;
    ports::HotKeyCombo combo;
    combo.alt = true;
    combo.key_code = "Digit7";
    ASSERT_EQ(error_of(keys->register_hot_key(combo, recorder.handler())), std::nullopt);

    OtherClient other;
    EXPECT_FALSE(other.grab(XCB_MOD_MASK_1, key));
    EXPECT_EQ(error_of(keys->unregister_all()), std::nullopt);
    EXPECT_TRUE(other.grab(XCB_MOD_MASK_1, key));
    other.ungrab(XCB_MOD_MASK_1, key);

    // A new registration replaces the old one: only Ctrl+Shift+Z stays grabbed.
    ASSERT_EQ(error_of(keys->register_hot_key(combo, recorder.handler())), std::nullopt);
    ASSERT_EQ(error_of(keys->register_hot_key(ctrl_shift("KeyZ"), recorder.handler())), std::nullopt);
    EXPECT_TRUE(other.grab(XCB_MOD_MASK_1, key));
    EXPECT_FALSE(other.grab(kCtrlShift, *x11_keycode_for("KeyZ")));
}

TEST(X11HotKeys, UnknownKeyIsRefused) {
    auto keys = make_x11_hot_keys();
    Outcome registered = keys->register_hot_key(ctrl_shift("ArrowUp"), [](ports::HotKeyState, std::uint64_t) {});
    ASSERT_TRUE(registered.failed());
    EXPECT_EQ(registered.error(), "Failed to register shortcut Ctrl+Shift+ArrowUp: the key ArrowUp is not available");
}

}  // namespace
}  // namespace tov::platform
