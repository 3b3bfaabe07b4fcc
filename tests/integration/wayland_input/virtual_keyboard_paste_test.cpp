// Ctrl+V through the virtual keyboard into a Wayland-native GTK window on headless sway:
// the window pastes what it copied, under the seat's layout of the moment, also where
// "v" sits on another key; a window named as a terminal gets that terminal's key
// instead; and the focused window named by sway's IPC and by the compositor's list of
// windows.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "core/ports/foreground_app.h"
#include "platform/wayland/foreign_toplevels.h"
#include "platform/wayland/virtual_keyboard_paste.h"
#include "platform/wayland/wayland_foreground_app.h"
#include "platform/x11/x11_foreground_app.h"
#include "platform/x11/x11_paste_target.h"
#include "support/line_helper.h"

namespace tov::platform {
namespace {

using namespace std::chrono_literals;
using e2e::LineHelper;

std::string swaymsg(const std::string& command) {
    std::string out;
    FILE* pipe = popen(("swaymsg -- " + command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return condition();
}

class SwayPaste : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
        swaymsg("input type:keyboard xkb_layout us");
        swaymsg("input type:keyboard xkb_variant ''");
        VirtualKeyboardPasteSetup setup;
        setup.on_first_failure = [this](const std::string& reason) { failure_ = reason; };
        // The window is taken for the program named here.
        setup.focused_app_id = [this] { return focused_app_id_; };
        keys_ = make_virtual_keyboard_key_sender(std::move(setup));
        // The window comes once the device gave the seat a keyboard, so that it has the
        // keyboard focus from the start.
        window_ = std::make_unique<LineHelper>(std::vector<std::string>{TOV_WAYLAND_WINDOW});
        ASSERT_TRUE(window_->wait_for("focus-in"));
    }

    // The window copies `text`, then the device types Ctrl+V into it.
    void copy_and_paste(const std::string& text) {
        ASSERT_TRUE(window_->send("clear"));
        ASSERT_TRUE(window_->wait_for("cleared"));
        ASSERT_TRUE(window_->send("copy " + text));
        ASSERT_TRUE(window_->wait_for("copied"));
        keys_->send_paste_keystroke();
    }

    std::string failure_;
    std::string focused_app_id_ = "tov_wayland_test_window";
    std::unique_ptr<ports::KeySender> keys_;
    std::unique_ptr<LineHelper> window_;
};

TEST_F(SwayPaste, CtrlVPastesIntoTheWaylandWindowUnderTheSeatsLayoutOfTheMoment) {
    struct Case {
        const char* name;
        const char* layout;
        const char* variant;
    };
    // Dvorak has "v" on the key of US's full stop, and Ctrl on the key of US's "v" would
    // type Ctrl+K; Bépo has it on US's "u"; Russian first has it only in the second layout.
    const Case cases[] = {
        {"US", "us", "''"},
        {"Dvorak", "us", "dvorak"},
        {"Bépo", "fr", "bepo"},
        {"Russian, then US", "ru,us", "''"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        swaymsg(std::string("input type:keyboard xkb_variant ") + c.variant);
        swaymsg(std::string("input type:keyboard xkb_layout ") + c.layout);
        const std::string text = std::string("pasted under ") + c.name;
        copy_and_paste(text);
        EXPECT_TRUE(window_->wait_for("changed " + text, 5s)) << failure_;
    }
    EXPECT_EQ(failure_, "");
    swaymsg("input type:keyboard xkb_variant ''");
    swaymsg("input type:keyboard xkb_layout us");
}

TEST_F(SwayPaste, PastesOneAfterAnotherEachTypeOneCtrlV) {
    copy_and_paste("one");
    ASSERT_TRUE(window_->wait_for("changed one", 5s)) << failure_;
    keys_->send_paste_keystroke();
    EXPECT_TRUE(window_->wait_for("changed oneone", 5s)) << failure_;
    // Nothing stays held: a letter typed after the paste is no shortcut.
    window_->send("text");
    EXPECT_EQ(window_->wait_for("text "), "text oneone");
}

// Named as a terminal, the window gets Ctrl+Shift+V (GTK's entry does not paste with
// it); named as xterm, whose Shift+Insert pastes the primary selection that is not set
// for Wayland windows, no key at all, and the reason is told.
TEST_F(SwayPaste, AWindowNamedAsATerminalGetsThatTerminalsKeyInsteadOfCtrlV) {
    for (const char* terminal : {"foot", "XTerm"}) {
        SCOPED_TRACE(terminal);
        focused_app_id_ = terminal;
        copy_and_paste(std::string("not pasted as ") + terminal);
        focused_app_id_ = "tov_wayland_test_window";
        keys_->send_paste_keystroke();
        // Had the window taken the first key as a paste, this Ctrl+V would paste twice.
        ASSERT_TRUE(window_->wait_for(std::string("changed not pasted as ") + terminal, 5s)) << failure_;
        window_->send("text");
        EXPECT_EQ(window_->wait_for("text "), std::string("text not pasted as ") + terminal);
    }
    EXPECT_NE(failure_.find("Shift+Insert"), std::string::npos) << failure_;
}

TEST(SwayFocus, TheFocusedWindowByItsExecutableThroughSwayAndByItsAppIdThroughTheListOfWindows) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    VirtualKeyboardPasteSetup keyboard;
    std::unique_ptr<ports::KeySender> keys = make_virtual_keyboard_key_sender(std::move(keyboard));
    auto window = std::make_unique<LineHelper>(std::vector<std::string>{TOV_WAYLAND_WINDOW});
    ASSERT_TRUE(window->wait_for("focus-in"));

    WaylandForegroundSetup through_sway;
    through_sway.sway_socket = std::getenv("SWAYSOCK");
    std::unique_ptr<ports::ForegroundApp> sway = make_wayland_foreground_app(std::move(through_sway));
    std::optional<std::string> path = sway->executable_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(std::filesystem::path(*path), std::filesystem::canonical(TOV_WAYLAND_WINDOW));

    // Without sway's IPC the activated toplevel's app id names it (GTK takes the
    // program's name).
    ForeignToplevels list;
    WaylandForegroundSetup through_toplevels;
    through_toplevels.toplevels = &list;
    std::unique_ptr<ports::ForegroundApp> toplevels = make_wayland_foreground_app(std::move(through_toplevels));
    EXPECT_EQ(list.activated_app_id_now(), "tov_wayland_test_window");
    EXPECT_TRUE(wait_until([&] { return toplevels->executable_path() == "tov_wayland_test_window"; }))
        << toplevels->executable_path().value_or("(nothing)");

    // A window that goes leaves nothing focused.
    window.reset();
    EXPECT_TRUE(wait_until([&] { return !toplevels->executable_path(); }))
        << toplevels->executable_path().value_or("(nothing)");
    EXPECT_TRUE(wait_until([&] { return !sway->executable_path(); })) << sway->executable_path().value_or("(nothing)");
}

TEST(SwayFocus, AnX11WindowWithTheFocusIsAskedThroughX11AndAWaylandOneIsNot) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    X11ForegroundApp x11;
    ForeignToplevels list;
    WaylandForegroundSetup setup;
    setup.x11 = &x11;
    setup.toplevels = &list;
    std::unique_ptr<ports::ForegroundApp> app = make_wayland_foreground_app(std::move(setup));

    auto x11_window =
        std::make_unique<LineHelper>(std::vector<std::string>{"/usr/bin/env", "GDK_BACKEND=x11", TOV_X11_WINDOW, "field"});
    ASSERT_TRUE(x11_window->wait_for("READY"));
    EXPECT_TRUE(wait_until([] { return x11_window_has_focus(); }));
    EXPECT_TRUE(wait_until([&] {
        std::optional<std::string> path = app->executable_path();
        return path && std::filesystem::path(*path) == std::filesystem::canonical(TOV_X11_WINDOW);
    })) << app->executable_path().value_or("(nothing)");

    // A Wayland window takes the focus: XWayland no longer names an active window.
    LineHelper wayland_window({TOV_WAYLAND_WINDOW});
    ASSERT_TRUE(wayland_window.wait_for("ready"));
    EXPECT_TRUE(wait_until([] { return !x11_window_has_focus(); }));
    EXPECT_TRUE(wait_until([&] { return app->executable_path() == "tov_wayland_test_window"; }))
        << app->executable_path().value_or("(nothing)");
}

}  // namespace
}  // namespace tov::platform
