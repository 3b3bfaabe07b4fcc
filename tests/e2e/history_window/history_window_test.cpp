// The history window of the real program: Enter pastes the entry a search chose into the
// terminal that had the focus, with the terminal's own paste key.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

// Keeps the test's own window and clipboard served while waiting.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 20000ms) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
}

void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
}

// The shortcut toggles at most once every 500 ms; presses are spaced beyond that.
void press_shortcut() {
    pump_for(wait_before_toggle());
    command_output("xdotool key --clearmodifiers ctrl+shift+v");
    mark_toggle();
}

bool history_holds(const ProgramProcess& program, const std::string& part) {
    auto text = file_text(program.data_folder() / "history.json");
    return text && text->find(part) != std::string::npos;
}

// The shortcut shows the list; a search and the arrow select an entry and Enter pastes
// it. The program writes it to the clipboard, hides the window and sends the paste
// keystroke to the window that has the focus again.
void choose_with_search(const ProgramProcess& program, const std::string& search) {
    // The pointer rests away from the window, so hovering picks no entry.
    command_output("xdotool mousemove 0 0");
    press_shortcut();
    ASSERT_TRUE(pump_until([&] { return window_visible(program.pid(), "Tovarine"); }));
    // Keys go to the window with the input focus: wait until the history window has it.
    ASSERT_TRUE(pump_until([&] { return command_output("xdotool getwindowfocus getwindowname 2>/dev/null") == "Tovarine\n"; }));
    pump_for(1000ms);
    // A first key right after the window maps can be lost on its way to the web view; a
    // Shift press costs nothing if it is.
    command_output("xdotool key --clearmodifiers shift");
    pump_for(300ms);
    command_output("xdotool type --delay 50 '" + search + "'");
    pump_for(500ms);
    command_output("xdotool key --clearmodifiers Down");
    pump_for(300ms);
    command_output("xdotool key --clearmodifiers Return");
    ASSERT_TRUE(pump_until([&] { return !window_visible(program.pid(), "Tovarine"); }));
}

// The program, started and set up, for each test.
class HistoryWindow : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
        program.start();
        ASSERT_TRUE(
            wait_until([&] { return std::filesystem::exists(program.data_folder() / "autostart_initialized"); }))
            << file_text(program.log_file()).value_or("");
    }
    ProgramProcess program;
};

// Ctrl+V is a terminal's "insert the next key literally": a paste into a terminal gets
// the key that pastes the clipboard there, past the program's own Ctrl+Shift+V. Each
// terminal runs a reader of raw bytes that keeps exactly what the paste typed.
TEST_F(HistoryWindow, EnterPastesIntoTerminalsWithTheirOwnPasteKey) {

    struct Terminal {
        const char* title;
        const char* command;  // %s: the reader's shell command
        const char* text;     // what is copied and pasted; its first word is the search
    };
    const Terminal terminals[] = {
        {"paste into xterm", "xterm -T '%s' -e sh -c '%s'", "xtermword pasted by Shift+Insert"},
        {"paste into xfce4-terminal", "xfce4-terminal --disable-server -T '%s' -x sh -c '%s'",
         "xfceword pasted past the shortcut"},
    };
    for (const Terminal& terminal : terminals) {
        SCOPED_TRACE(terminal.title);
        const std::filesystem::path out = program.home / (std::string(terminal.title) + ".out");
        const std::string text = terminal.text;
        // Raw and without echo: every byte typed or pasted is kept as it comes, a ^V too.
        const std::string reader =
            "stty raw -echo; dd bs=1 count=" + std::to_string(text.size()) + " of=\"" + out.string() + "\" 2>/dev/null";
        char line[1024];
        std::snprintf(line, sizeof line, terminal.command, terminal.title, reader.c_str());
        command_output(std::string(line) + " >/dev/null 2>&1 &");
        std::string window =
            command_output("xdotool search --sync --limit 1 --name '^" + std::string(terminal.title) + "$' 2>/dev/null");
        ASSERT_FALSE(window.empty());
        ASSERT_TRUE(pump_until([&] { return command_output("xdotool getactivewindow 2>/dev/null") == window; }));
        window.pop_back();  // the line's end

        command_output("printf '" + text + "' | xclip -selection clipboard >/dev/null 2>&1");
        ASSERT_TRUE(pump_until([&] { return history_holds(program, text); }))
            << file_text(program.log_file()).value_or("");
        ASSERT_NO_FATAL_FAILURE(choose_with_search(program, text.substr(0, text.find(' '))));
        command_output("xdotool windowactivate " + window);
        EXPECT_TRUE(pump_until([&] { return file_text(out).value_or("") == text; }))
            << "the terminal read: " << file_text(out).value_or("(nothing)");
        EXPECT_FALSE(window_visible(program.pid(), "Tovarine"));
        command_output("xdotool windowkill " + window + " 2>/dev/null");
    }
}

}  // namespace
}  // namespace tov::e2e
