// The real program on the headless GNOME desktop: what it says about the session, its
// windows on XWayland, a later start toggling, a Wayland application's copy recorded,
// and a session without XWayland refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/line_helper.h"
#include "support/portal_desktop.h"
#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

// evdev key codes, as mutter's remote desktop takes them.
constexpr unsigned kEscape = 1;
constexpr unsigned kLeftShift = 42;
constexpr unsigned kTab = 15;
constexpr unsigned kEnter = 28;
constexpr unsigned kSpace = 57;
constexpr unsigned kDown = 108;

std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

void start_and_wait_for_setup(ProgramProcess& program) {
    program.start();
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);
}

// Starts `tovarine` again for the same data folder and waits for it to end.
void start_again(const ProgramProcess& first) {
    ProgramProcess again;
    again.home = first.home;
    again.start();
    std::optional<int> status = again.wait_for_exit(20s);
    ASSERT_TRUE(status) << "the later start keeps running";
    EXPECT_EQ(*status, 0) << log_of(again);
}

// The X11 window ids of the program's visible windows with this title.
std::string window_ids(pid_t pid, const std::string& title) {
    return command_output("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" + title +
                          "$' 2>/dev/null");
}

// The headless seat has a keyboard only once the remote desktop's device typed a key;
// the Wayland window, started after that, gets the focus (a copy needs it). Then the
// program starts.
void start_beside_a_focused_wayland_window(ProgramProcess& program, LineHelper& keys,
                                           std::unique_ptr<LineHelper>& window) {
    ASSERT_TRUE(keys.wait_for("ready"));
    ASSERT_TRUE(keys.send("tap " + std::to_string(kLeftShift)));
    ASSERT_TRUE(keys.wait_for("ok"));
    window = std::make_unique<LineHelper>(std::vector<std::string>{TOV_WAYLAND_WINDOW});
    ASSERT_TRUE(window->wait_for("focus-in"));
    start_and_wait_for_setup(program);
}

TEST(WaylandSession, TheProgramSaysWhatServesWhatAndItsWindowsAreX11WindowsThatKeepAbove) {
    ASSERT_NE(std::getenv("WAYLAND_DISPLAY"), nullptr) << "not on the Wayland test desktop";
    ProgramProcess program;
    start_and_wait_for_setup(program);
    const std::string line = "tovarine: Wayland session (GNOME): windows and clipboard through XWayland";
    ASSERT_TRUE(wait_until([&] { return log_of(program).find(line) != std::string::npos; })) << log_of(program);
    EXPECT_EQ(log_of(program).find(line), log_of(program).rfind(line)) << "said more than once";

    // No shortcut reaches the program from a Wayland window here: a later start of the
    // command toggles, as a shortcut bound in the desktop's settings would.
    EXPECT_FALSE(window_visible(program.pid(), "Tovarine"));
    start_again(program);
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    // Seen by the X server, so an X11 window; GTK on Wayland would not show up here.
    std::string ids = window_ids(program.pid(), "Tovarine");
    ASSERT_FALSE(ids.empty());
    const std::string id = ids.substr(0, ids.find('\n'));
    EXPECT_NE(command_output("xprop -id " + id + " _NET_WM_STATE").find("_NET_WM_STATE_ABOVE"), std::string::npos)
        << command_output("xprop -id " + id);
    start_again(program);
    EXPECT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); })) << log_of(program);
}

TEST(WaylandSession, AWaylandApplicationsCopyIsRecorded) {
    ProgramProcess program;
    LineHelper keys({TOV_MUTTER_KEYS});
    std::unique_ptr<LineHelper> started;
    ASSERT_NO_FATAL_FAILURE(start_beside_a_focused_wayland_window(program, keys, started));
    LineHelper& window = *started;
    for (const std::string text : {"copied in a Wayland window", "and a second copy there"}) {
        ASSERT_TRUE(window.send("copy " + text));
        ASSERT_TRUE(window.wait_for("copied"));
        EXPECT_TRUE(wait_until([&] { return stored_history_has(program, text); }, 10s)) << text << "\n" << log_of(program);
    }
}

// The shortcut through the GlobalShortcuts portal: the real front end with our test back
// end, which plays the desktop's part of pressing and releasing.
TEST(WaylandSession, ThePortalShortcutTogglesTheWindowAndALongPressHidesItAgain) {
    test::PortalDesktop portal;
    ASSERT_TRUE(portal.start(TOV_PORTAL_BACKEND)) << "the portal front end offers no GlobalShortcuts";
    ProgramProcess program;
    start_and_wait_for_setup(program);
    EXPECT_NE(log_of(program).find("shortcut and paste through the desktop portal"), std::string::npos) << log_of(program);
    std::optional<std::string> bound = portal.backend->wait_for("bound ");
    ASSERT_TRUE(bound) << log_of(program);
    EXPECT_NE(bound->find(" toggle-history CTRL+SHIFT+v"), std::string::npos) << *bound;
    EXPECT_TRUE(wait_until([&] {
        return log_of(program).find("the desktop bound the shortcut of the history window to CTRL+SHIFT+v") !=
               std::string::npos;
    })) << log_of(program);

    // A short press (released after 100 ms): shown at the press, the release within
    // the 500 ms changes nothing; the next short press hides it.
    const auto short_press = [&] {
        ASSERT_TRUE(portal.backend->send("activate"));
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(portal.backend->send("deactivate"));
    };
    short_press();
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(window_visible(program.pid(), "Tovarine"));
    short_press();
    ASSERT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(window_visible(program.pid(), "Tovarine"));

    // A long press: shown at the press, hidden again at the release.
    ASSERT_TRUE(portal.backend->send("activate"));
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    std::this_thread::sleep_for(600ms);
    ASSERT_TRUE(portal.backend->send("deactivate"));
    EXPECT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); })) << log_of(program);
}

// The history window shown by a later start, with the X input focus; Down and Enter
// choose the newest entry.
void choose_newest_entry(const ProgramProcess& program, LineHelper& keys) {
    start_again(program);
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    ASSERT_TRUE(wait_until([&] { return command_output("xdotool getwindowfocus getwindowname 2>/dev/null") == "Tovarine\n"; }));
    std::this_thread::sleep_for(1000ms);
    for (unsigned key : {kLeftShift, kDown, kEnter}) {
        ASSERT_TRUE(keys.send("tap " + std::to_string(key)));
        ASSERT_TRUE(keys.wait_for("ok"));
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); })) << log_of(program);
}

// Enter on an entry pastes it into the focused Wayland window through the RemoteDesktop
// portal (the real front end and GNOME back end, on mutter's own remote desktop): the
// desktop asks once, and the next paste goes without asking.
TEST(WaylandSession, ChoosingAnEntryPastesItIntoTheWaylandWindowThroughTheRemoteDesktopPortal) {
    ProgramProcess program;
    const std::string text = "pasted through the portal";
    LineHelper keys({TOV_MUTTER_KEYS});
    std::unique_ptr<LineHelper> started;
    ASSERT_NO_FATAL_FAILURE(start_beside_a_focused_wayland_window(program, keys, started));
    LineHelper& window = *started;
    ASSERT_NE(log_of(program).find("paste through the desktop portal"), std::string::npos) << log_of(program);
    // The entry to paste: copied in the Wayland window, so it is the newest.
    ASSERT_TRUE(window.send("copy " + text));
    ASSERT_TRUE(wait_until([&] { return stored_history_has(program, text); })) << log_of(program);

    choose_newest_entry(program, keys);
    EXPECT_EQ(command_output("xclip -o -selection clipboard 2>/dev/null"), text);
    // The desktop's dialog takes the focus: the keyboard switch on, then Share.
    ASSERT_TRUE(window.wait_for("focus-out", 15s)) << log_of(program);
    for (const std::string& key : {std::to_string(kSpace), std::to_string(kLeftShift) + " " + std::to_string(kTab),
                                  std::to_string(kEnter)}) {
        std::this_thread::sleep_for(400ms);
        ASSERT_TRUE(keys.send("tap " + key));
        ASSERT_TRUE(keys.wait_for("ok"));
    }
    EXPECT_TRUE(window.wait_for("changed " + text, 15s)) << log_of(program);

    // Asked once: the second paste needs no answer.
    choose_newest_entry(program, keys);
    EXPECT_TRUE(window.wait_for("changed " + text + text, 15s)) << log_of(program);
    EXPECT_EQ(log_of(program).find("could not be pasted"), std::string::npos) << log_of(program);
}

// The desktop's dialog cancelled: the entry stays on the clipboard and the program says
// that the next paste asks again; it does, and its refusal is told as well.
TEST(WaylandSession, APasteTheDesktopRefusesLeavesTheEntryOnTheClipboardAndTheNextPasteAsksAgain) {
    ProgramProcess program;
    const std::string text = "refused by the desktop";
    LineHelper keys({TOV_MUTTER_KEYS});
    std::unique_ptr<LineHelper> started;
    ASSERT_NO_FATAL_FAILURE(start_beside_a_focused_wayland_window(program, keys, started));
    LineHelper& window = *started;
    ASSERT_TRUE(window.send("copy " + text));
    ASSERT_TRUE(wait_until([&] { return stored_history_has(program, text); })) << log_of(program);

    const std::string told = "could not be pasted into the Wayland application (the desktop's permission to send "
                             "keys was refused); press Ctrl+V there. The desktop asks again at the next paste";
    for (int refusal = 1; refusal <= 2; ++refusal) {
        SCOPED_TRACE(refusal);
        // The window's focus lines of the paste before are no sign of this one's dialog.
        window.drop_pending();
        choose_newest_entry(program, keys);
        // Back from the history window, the Wayland window loses the focus to the dialog.
        ASSERT_TRUE(window.wait_for("focus-in", 15s)) << log_of(program);
        ASSERT_TRUE(window.wait_for("focus-out", 15s)) << log_of(program);
        // Told after what the log holds now (a later start of the program writes over
        // the start of the log, and the program's own lines follow on after it).
        const std::size_t before = log_of(program).size();
        // The dialog may take its keys a moment after it took the focus: Escape until it
        // is gone (an Escape in the Wayland window does nothing).
        bool answered = false;
        for (int tap = 0; tap < 10 && !answered; ++tap) {
            std::this_thread::sleep_for(400ms);
            ASSERT_TRUE(keys.send("tap " + std::to_string(kEscape)));
            ASSERT_TRUE(keys.wait_for("ok"));
            answered = wait_until([&] { return log_of(program).find(told, before) != std::string::npos; }, 2s);
        }
        ASSERT_TRUE(answered) << log_of(program);
        EXPECT_EQ(command_output("xclip -o -selection clipboard 2>/dev/null"), text);
    }
    window.send("text");
    EXPECT_EQ(window.wait_for("text "), "text ") << "nothing is typed into the Wayland window";
}

TEST(WaylandSession, WithoutXWaylandTheProgramSaysSoAndEnds) {
    const char* display = std::getenv("DISPLAY");
    const std::string kept = display ? display : "";
    unsetenv("DISPLAY");
    ProgramProcess program;
    program.start();
    if (!kept.empty()) setenv("DISPLAY", kept.c_str(), 1);
    std::optional<int> status = program.wait_for_exit(20s);
    ASSERT_TRUE(status) << "still running without an X display";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(log_of(program).find("tovarine: this Wayland session has no XWayland"), std::string::npos)
        << log_of(program);
    // It ended before it took the data folder.
    EXPECT_FALSE(std::filesystem::exists(program.data_folder() / "instance.lock"));
}

}  // namespace
}  // namespace tov::e2e
