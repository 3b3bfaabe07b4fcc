// The shortcut's key in the user's keyboard layout: a shortcut names its key by what it
// types, so with a German or French layout the key marked with the letter is grabbed,
// not the one at that letter's place on a US keyboard.
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "integration/services/wait_for.h"
#include "platform/x11/x11_hot_keys.h"
#include "platform/x11/x11_layout_keys.h"
#include "support/outcome_text.h"

namespace tov::platform {
namespace {

using tov::testing::run_command;
using tov::testing::wait_for;

// Sets the layout for one test and puts the US one back after it, for the tests after.
struct Layout {
    explicit Layout(const std::string& name) { ok = run_command("setxkbmap " + name) == 0; }
    ~Layout() { run_command("setxkbmap us"); }
    bool ok = false;
};

struct KeyCase {
    const char* layout;
    const char* key_code;
    unsigned x_keycode;  // the key that types it in that layout (a US keyboard's codes)
};

// X key codes of a few keys, by their place: Q 24, W 25, Y 29, A 38, ";" 47, Z 52, M 58,
// the digit keys 1 10 and 0 19, Tab 23, Space 65, F5 71.
const KeyCase kCases[] = {
    {"us", "KeyZ", 52}, {"us", "KeyY", 29}, {"us", "KeyA", 38}, {"us", "Digit1", 10},
    {"de", "KeyZ", 29}, {"de", "KeyY", 52}, {"de", "KeyA", 38}, {"de", "Digit1", 10}, {"de", "Digit0", 19},
    {"fr", "KeyA", 24}, {"fr", "KeyQ", 38}, {"fr", "KeyZ", 25}, {"fr", "KeyW", 52}, {"fr", "KeyM", 47},
    // The digits are the shifted level of the French number row.
    {"fr", "Digit1", 10}, {"fr", "Digit0", 19},
    {"fr", "Tab", 23},  {"fr", "Space", 65},  {"fr", "F5", 71},
    // No Latin letters in the layout: the key at the letter's place, where it is marked.
    {"ru", "KeyZ", 52}, {"ru", "KeyQ", 24},
};

TEST(X11LayoutKeys, EachKeyIsTheOneThatTypesItInTheLayout) {
    xcb_connection_t* conn = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn));
    std::string current;
    std::unique_ptr<Layout> layout;
    for (const KeyCase& c : kCases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.key_code);
        if (current != c.layout) {
            layout.reset();
            layout = std::make_unique<Layout>(c.layout);
            ASSERT_TRUE(layout->ok) << "setxkbmap " << c.layout;
            current = c.layout;
        }
        EXPECT_EQ(x11_keycode_in_layout(conn, c.key_code), c.x_keycode);
    }
    layout.reset();
    for (const char* unknown : {"ArrowUp", "keyv", "Key", "", "Digit10", "F13", "F0", "Enter"})
        EXPECT_FALSE(x11_keycode_in_layout(conn, unknown).has_value()) << unknown;
    xcb_disconnect(conn);
}

struct Presses {
    std::mutex mutex;
    int count = 0;
    ports::HotKeyHandler handler() {
        return [this](ports::HotKeyState state, std::uint64_t) {
            std::lock_guard<std::mutex> lock(mutex);
            if (state == ports::HotKeyState::pressed) ++count;
        };
    }
    int seen() {
        std::lock_guard<std::mutex> lock(mutex);
        return count;
    }
};

// Typed as a user of that layout types them: xdotool presses the key that gives the
// letter in the layout in force.
TEST(X11LayoutKeys, CtrlShiftZTogglesWithTheKeyMarkedZ) {
    for (const char* name : {"de", "fr"}) {
        SCOPED_TRACE(name);
        Layout layout(name);
        ASSERT_TRUE(layout.ok);
        auto keys = make_x11_hot_keys();
        Presses presses;
        ports::HotKeyCombo combo;
        combo.control = true;
        combo.shift = true;
        combo.key_code = "KeyZ";
        ASSERT_EQ(error_of(keys->register_hot_key(combo, presses.handler())), std::nullopt);
        // The key at Z's place types another letter here: it is not the shortcut.
        const char* other = std::string(name) == "de" ? "ctrl+shift+y" : "ctrl+shift+w";
        ASSERT_EQ(run_command(std::string("xdotool key ") + other), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // time for a press that must not come
        EXPECT_EQ(presses.seen(), 0) << other << " took the shortcut";
        ASSERT_EQ(run_command("xdotool key ctrl+shift+z"), 0);
        ASSERT_TRUE(wait_for([&] { return presses.seen() >= 1; }));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(presses.seen(), 1);
    }
}

}  // namespace
}  // namespace tov::platform
