#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "program_process.h"
#include "status_notifier_host.h"

// After the test framework: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

// The shortcut toggles at most once every 500 ms; presses are spaced beyond that.
void press_shortcut() {
    space_toggle();
    command_output("xdotool key --clearmodifiers ctrl+shift+v");
    mark_toggle();
}

std::optional<nlohmann::json> json_file(const std::filesystem::path& path) {
    auto text = file_text(path);
    if (!text) return std::nullopt;
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

std::string tail_of_log(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

bool history_holds(const ProgramProcess& program, const std::string& text) {
    auto history = json_file(program.data_folder() / "history.json");
    if (!history || !history->is_array()) return false;
    for (const auto& entry : *history)
        if (entry.value("text", "") == text) return true;
    return false;
}

TEST(Program, FirstStartShortcutClipboardPageCallsTrayAndQuit) {
    StatusNotifierHost panel;
    ASSERT_TRUE(panel.started()) << "cannot own the status-notifier watcher name";

    ProgramProcess program;
    // The pages' store as a previous run left it: the history page sends the stored
    // history limit to the program when it loads, through the real page bridge.
    std::filesystem::create_directories(program.data_folder());
    {
        std::ofstream store(program.data_folder() / "tovarine-settings.json");
        store << R"({"settings": {"maxHistory": 345}})";
    }
    program.start();

    // First start: the marker and the start entry.
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << tail_of_log(program);
    EXPECT_TRUE(std::filesystem::exists(program.autostart_entry()));

    // The tray icon with its menu, as a panel sees it.
    ASSERT_TRUE(wait_until([&] { return panel.registered_item().has_value(); })) << tail_of_log(program);
    std::vector<TrayMenuEntry> entries;
    ASSERT_TRUE(wait_until([&] {
        entries = panel.menu_entries();
        return entries.size() == 3;
    }));
    EXPECT_EQ(entries[0].label, "Show");
    EXPECT_EQ(entries[1].label, "Settings");
    EXPECT_EQ(entries[2].label, "Quit");

    // The page's call reached its body: the limit is stored in app_settings.json.
    ASSERT_TRUE(wait_until([&] {
        auto settings = json_file(program.data_folder() / "app_settings.json");
        return settings && settings->value("max_history", 0) == 345;
    })) << tail_of_log(program);

    // Both windows exist hidden; Ctrl+Shift+V shows the history window, again hides it.
    EXPECT_FALSE(window_visible(program.pid(), "Tovarine"));
    press_shortcut();
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << tail_of_log(program);
    press_shortcut();
    ASSERT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); }));

    // A text copied by another application lands in history.json.
    // xclip stays in the background serving the selection: its output must not hold the pipe.
    command_output("printf 'copied by xclip' | xclip -selection clipboard >/dev/null 2>&1");
    ASSERT_TRUE(wait_until([&] { return history_holds(program, "copied by xclip"); })) << tail_of_log(program);

    // "Show" in the tray menu toggles the history window too.
    std::string error;
    ASSERT_TRUE(panel.click_menu_entry("Show", &error)) << error;
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); }));
    ASSERT_TRUE(panel.click_menu_entry("Show", &error)) << error;
    ASSERT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); }));

    // "Settings" in the tray menu shows the settings window; while it is visible the
    // shortcut does nothing.
    ASSERT_TRUE(panel.click_menu_entry("Settings", &error)) << error;
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine — Settings"); }));
    press_shortcut();
    std::this_thread::sleep_for(1500ms);  // time for a toggle that must not come
    EXPECT_TRUE(window_visible(program.pid(), "Tovarine — Settings"));
    EXPECT_FALSE(window_visible(program.pid(), "Tovarine"));

    // "Quit" ends the program with status 0 (it may end before the menu could answer).
    ASSERT_TRUE(panel.click_menu_entry("Quit", &error, /*wait_for_reply=*/false)) << error;
    std::optional<int> status = program.wait_for_exit(20s);
    ASSERT_TRUE(status) << "still running after Quit";
    EXPECT_EQ(*status, 0) << tail_of_log(program);
}

// A GTK program that copies and ends at once hands its clipboard over as it ends; the
// program holds CLIPBOARD_MANAGER here (no other program does), so the copy stays on
// the clipboard and is recorded.
TEST(Program, ACopyOfAProgramThatEndsAtOnceStaysAndIsRecorded) {
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << tail_of_log(program);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    EXPECT_TRUE(wait_until([&] { return XGetSelectionOwner(display, manager) != None; })) << tail_of_log(program);
    XCloseDisplay(display);
    const std::string said = command_output(std::string(TOV_TEST_WINDOW) + " store 'copied as it ended'");
    EXPECT_EQ(said.rfind("STORED ", 0), 0u) << said;
    ASSERT_TRUE(wait_until([&] { return history_holds(program, "copied as it ended"); })) << tail_of_log(program);
    EXPECT_EQ(command_output("xclip -o -selection clipboard"), "copied as it ended");
}

}  // namespace
}  // namespace tov::e2e
