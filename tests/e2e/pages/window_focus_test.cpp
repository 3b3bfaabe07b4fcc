// The history window's keyboard and focus as a user meets them in the real program: the
// first key after a re-opening reaches the page, two quick presses of the shortcut on a
// busy machine show it once, another client's key grab keeps it while a click elsewhere
// or Alt+Tab hides it, a title-bar drag
// moves the window without hiding it, and closing the settings window hands the focus
// back.
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <vector>

#include "integration/clipboard/x11_test_support.h"
#include "pages_fixture.h"

namespace tov::e2e {
namespace {

void copy_text(const ProgramProcess& program, const std::string& name, const std::string& text) {
    auto file = program.home / name;
    testing::write_bytes(file, text);
    xclip_copy_file(file);
}

// Whether the entry with the highest id holds this text.
bool newest_entry_is(const ProgramProcess& program, const std::string& text) {
    auto history = json_file(program.data_folder() / "history.json");
    if (!history || !history->is_array()) return false;
    std::uint64_t newest = 0;
    std::string newest_text;
    for (const auto& entry : *history)
        if (entry.is_object() && entry.value("id", std::uint64_t{0}) >= newest) {
            newest = entry.value("id", std::uint64_t{0});
            newest_text = entry.value("text", "");
        }
    return newest_text == text;
}

// The program started, its set-up done.
void start_program(ProgramProcess& program) {
    program.start();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(program.data_folder() / "autostart_initialized"); }))
        << program_log(program);
}

// Two entries: "sel" matches only the older one, while "el" (the word without its first
// key) matches the newer one first. Enter on the first row then tells which query the
// search box held: the clipboard takes the chosen entry.
constexpr const char* kOlder = "selected older entry";
constexpr const char* kNewer = "hello newer entry";

void start_with_two_entries(ProgramProcess& program) {
    ASSERT_NO_FATAL_FAILURE(start_program(program));
    copy_text(program, "older.txt", kOlder);
    ASSERT_TRUE(wait_until([&] { return newest_entry_is(program, kOlder); })) << program_log(program);
}

// Choosing the older entry makes it the newest: the newer one is copied again first.
void copy_newer_again(const ProgramProcess& program) {
    copy_text(program, "newer.txt", kNewer);
    ASSERT_TRUE(wait_until([&] { return newest_entry_is(program, kNewer); })) << program_log(program);
}

TEST(WindowFocus, FirstKeysAfterReopeningReachTheSearch) {
    ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(start_with_two_entries(program));

    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ASSERT_NO_FATAL_FAILURE(copy_newer_again(program));
        press_shortcut("ctrl+shift+v");
        ASSERT_TRUE(wait_for_focused_history(program)) << program_log(program);
        // Escape closes the window at the first press: once by the shortcut, once by Escape.
        press_keys("Escape");
        ASSERT_TRUE(wait_until([&] { return history_hidden(program); }, 5000ms)) << "the first Escape did not close" << program_log(program);
        press_shortcut("ctrl+shift+v");
        ASSERT_TRUE(wait_for_focused_history(program)) << program_log(program);
        command_output("xclip -selection clipboard -i /dev/null >/dev/null 2>&1");
        // At once after the focus: the keys a user types while the window appears.
        type_text("sel");
        press_keys("Down");
        press_keys("Return");
        std::string chosen;
        wait_until([&] { return !(chosen = xclip_read()).empty(); }, 8000ms);
        EXPECT_EQ(chosen, kOlder) << "the search did not hold the whole word";
        if (!history_hidden(program)) {
            press_keys("Escape");
            ASSERT_TRUE(wait_until([&] { return history_hidden(program); }, 5000ms));
        }
    }
}

std::optional<WindowBox> open_history(const ProgramProcess& program) {
    press_shortcut("ctrl+shift+v");
    return wait_for_focused_history(program);
}

// Every thread of a process held to these processors.
void hold_to_processor(pid_t pid, const cpu_set_t& processors) {
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
        sched_setaffinity(std::atoi(task.path().filename().c_str()), sizeof processors, &processors);
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string stat = file_text(entry.path() / "stat").value_or("");
        const std::size_t name_end = stat.rfind(')');
        if (name_end == std::string::npos) continue;
        std::istringstream fields(stat.substr(name_end + 1));
        std::string state;
        pid_t ppid = 0;
        if (fields >> state >> ppid && ppid == parent) children.push_back(std::atoi(entry.path().filename().c_str()));
    }
    return children;
}

// A busy machine for the program: it and its web processes are held to one processor,
// which busy loops share with it for as long as this lives.
struct BusyProcessor {
    pid_t program;
    cpu_set_t allowed;
    std::vector<pid_t> loops;

    explicit BusyProcessor(pid_t program_pid, int loop_count = 3) : program(program_pid) {
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int c = CPU_SETSIZE - 1; c >= 0; --c)
            if (CPU_ISSET(c, &allowed)) {
                CPU_SET(c, &one);
                break;
            }
        hold_to_processor(program, one);
        for (pid_t child : children_of(program)) hold_to_processor(child, one);
        for (int i = 0; i < loop_count; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                sched_setaffinity(0, sizeof one, &one);
                volatile unsigned long spins = 0;
                for (;;) {
                    spins = spins + 1;
                }
            }
            loops.push_back(pid);
        }
    }
    ~BusyProcessor() {
        for (pid_t pid : loops) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        hold_to_processor(program, allowed);
        for (pid_t child : children_of(program)) hold_to_processor(child, allowed);
    }
};

// The second press of two 0.2 s apart falls within the debounce and toggles nothing;
// its key grab moves no focus either, so the window it finds showing stays.
TEST(WindowFocus, TwoQuickShortcutPressesOnABusyMachineShowTheWindowOnce) {
    ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(start_program(program));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        bool shown = false, stayed = false;
        {
            BusyProcessor busy(program.pid());
            space_toggle();
            command_output("xdotool key ctrl+shift+v sleep 0.2 key ctrl+shift+v");
            mark_toggle();
            shown = wait_until([&] { return !history_hidden(program); }, 15000ms);
            std::this_thread::sleep_for(2000ms);  // time for a hide that must not come
            stayed = !history_hidden(program);
        }
        ASSERT_TRUE(shown) << "the presses showed nothing\n" << program_log(program);
        EXPECT_TRUE(stayed) << "the second press hid the window again";
        // Hidden by a press well apart, for the next round.
        if (!history_hidden(program)) press_shortcut("ctrl+shift+v");
        ASSERT_TRUE(wait_until([&] { return history_hidden(program); }, 5000ms));
    }
}

// Another client's short key grab moves no focus and keeps the window: the window
// manager's own key (Ctrl+Alt+Left, which on the first desktop goes nowhere). A real
// change of focus still hides it: a click on another application, and Alt+Tab, where the
// window manager grabs the keyboard and moves the focus meanwhile.
TEST(WindowFocus, AnotherClientsKeyGrabKeepsTheWindowAndAClickElsewhereOrAltTabHidesIt) {
    testing::Child other = testing::spawn({TOV_TEST_WINDOW, "field"}, true);
    ASSERT_TRUE(other.wait_for_line("READY"));
    ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(start_program(program));

    std::optional<WindowBox> history = open_history(program);
    ASSERT_TRUE(history) << program_log(program);
    ASSERT_TRUE(wait_until([&] { return window_settled(*history); })) << "the entrance never ends";
    press_keys("ctrl+alt+Left");
    std::this_thread::sleep_for(1500ms);  // time for a hide that must not come
    ASSERT_FALSE(history_hidden(program)) << "the window manager's key grab hid the window";
    EXPECT_EQ(focused_window_name(), kHistoryTitle);
    // The other window away from the history window (which keeps above), then clicked.
    std::string field = command_output("xdotool search --onlyvisible --pid " + std::to_string(other.pid) +
                                       " --name '^clipboard test window$' 2>/dev/null");
    field = field.substr(0, field.find('\n'));
    ASSERT_FALSE(field.empty());
    const int field_x = history->x > 640 ? 20 : 860;
    command_output("xdotool windowmove --sync " + field + " " + std::to_string(field_x) + " 700 2>/dev/null");
    // On a busy machine the move may land after the first click: it is repeated until the
    // other window has the focus.
    bool clicked = false;
    for (int attempt = 0; attempt < 3 && !clicked; ++attempt) {
        command_output("xdotool mousemove --sync --window " + field + " 20 10 click 1 2>/dev/null");
        clicked = wait_until([] { return focused_window_name() == "clipboard test window"; }, 5000ms);
    }
    ASSERT_TRUE(clicked) << "the click did not reach the other window: focus on " << focused_window_name();
    EXPECT_TRUE(wait_until([&] { return history_hidden(program); }, 10000ms)) << "a click elsewhere kept the window";

    history = open_history(program);
    ASSERT_TRUE(history) << program_log(program);
    ASSERT_TRUE(wait_until([&] { return window_settled(*history); })) << "the entrance never ends";
    press_keys("alt+Tab");
    EXPECT_TRUE(wait_until([&] { return history_hidden(program); }, 10000ms)) << "Alt+Tab kept the window";
    EXPECT_TRUE(wait_until([] { return focused_window_name() == "clipboard test window"; }, 5000ms))
        << focused_window_name();
}

// The page asks for the move from its press handler, and the shell starts one only while
// the button is still held: a page slow to answer (it redraws the list just filtered)
// must not meet a button already released, so the press is held until the window has
// moved, as a hand dragging a window does.
TEST(WindowFocus, TitleBarDragMovesTheWindowAndKeepsItShowing) {
    ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(start_with_two_entries(program));
    ASSERT_NO_FATAL_FAILURE(copy_newer_again(program));
    std::optional<WindowBox> before = open_history(program);
    ASSERT_TRUE(before) << program_log(program);
    ASSERT_TRUE(wait_until([&] { return window_settled(*before); })) << "the entrance never ends";
    type_text("sel");

    // A press on the bar itself (between the title and the buttons), moved in steps.
    const int start_x = before->x + 200, start_y = before->y + 6;
    command_output("xdotool mousemove --sync " + std::to_string(start_x) + " " + std::to_string(start_y) +
                   " mousedown 1 2>/dev/null");
    for (int step = 1; step <= 8; ++step) {
        std::this_thread::sleep_for(60ms);
        command_output("xdotool mousemove --sync " + std::to_string(start_x + step * 15) + " " +
                       std::to_string(start_y + step * 10) + " 2>/dev/null");
    }
    // The window manager moves the window on pointer motion: the pointer stirs by a pixel
    // while the button is held.
    auto moved = [&](const std::optional<WindowBox>& box) {
        return box && box->x >= before->x + 100 && box->y >= before->y + 60;
    };
    std::optional<WindowBox> after;
    int wiggle = 0;
    bool moved_while_held = wait_until([&] {
        wiggle = 1 - wiggle;
        command_output("xdotool mousemove --sync " + std::to_string(start_x + 120 + wiggle) + " " +
                       std::to_string(start_y + 80) + " 2>/dev/null");
        return moved(after = visible_window(program.pid(), kHistoryTitle));
    }, 8000ms);
    command_output("xdotool mouseup 1 2>/dev/null");
    EXPECT_TRUE(moved_while_held) << "the window did not move with the pointer: from " << before->x << "," << before->y
                                  << " to "
                                  << (after ? std::to_string(after->x) + "," + std::to_string(after->y)
                                            : std::string("hidden"))
                                  << "\n" << program_log(program);
    std::this_thread::sleep_for(1500ms);
    ASSERT_FALSE(history_hidden(program)) << "the drag hid the window";
    EXPECT_TRUE(wait_until([] { return focused_window_name() == kHistoryTitle; }, 5000ms)) << focused_window_name();
    // The page never saw the drag as a focus loss and a new showing: the search still
    // holds what was typed, and Enter chooses from its results.
    command_output("xclip -selection clipboard -i /dev/null >/dev/null 2>&1");
    press_keys("Down");
    press_keys("Return");
    std::string chosen;
    wait_until([&] { return !(chosen = xclip_read()).empty(); }, 8000ms);
    EXPECT_EQ(chosen, kOlder) << "the drag cleared the search";
}

// The settings window's close button.
constexpr int kSettingsCloseX = 455, kSettingsCloseY = 23;

TEST(WindowFocus, ClosingSettingsHandsTheFocusBackToTheHistoryWindow) {
    ProgramProcess program;
    ASSERT_NO_FATAL_FAILURE(start_program(program));
    std::optional<WindowBox> history = open_history(program);
    ASSERT_TRUE(history) << program_log(program);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::optional<WindowBox> settings = open_settings_from_history(program, *history);
        ASSERT_TRUE(settings) << program_log(program);
        ASSERT_TRUE(wait_until([] { return focused_window_name() == kSettingsTitle; }, 5000ms));
        std::this_thread::sleep_for(800ms);  // the page has drawn its close button
        click_in(*settings, kSettingsCloseX, kSettingsCloseY);
        ASSERT_TRUE(wait_until([&] { return !visible_window(program.pid(), kSettingsTitle); }, 5000ms));
        EXPECT_TRUE(wait_until([] { return focused_window_name() == kHistoryTitle; }, 5000ms))
            << "focus on: " << focused_window_name();
        ASSERT_FALSE(history_hidden(program));
    }
    // One press of the shortcut hides it.
    press_shortcut("ctrl+shift+v");
    EXPECT_TRUE(wait_until([&] { return history_hidden(program); }, 5000ms)) << "a second press was needed";
}

bool icon_docked(testing::Child& host) {
    while (auto line = host.read_line(std::chrono::milliseconds(20000)))
        if (line->rfind("DOCKED ", 0) == 0) return true;
    return false;
}

// The centre of the program's icon on the screen: its small window in the tray, which
// carries the program's title.
std::optional<std::pair<int, int>> tray_icon_centre(pid_t pid) {
    std::istringstream ids(command_output("xdotool search --onlyvisible --pid " + std::to_string(pid) +
                                          " --name '^Tovarine$' 2>/dev/null"));
    std::string id;
    while (std::getline(ids, id)) {
        // xwininfo, as xdotool misplaces a window inside another client's window.
        std::istringstream lines(command_output("xwininfo -id " + id + " 2>/dev/null"));
        std::map<std::string, int> values;
        std::string line;
        while (std::getline(lines, line))
            if (auto colon = line.find(':'); colon != std::string::npos) {
                std::string key = line.substr(0, colon);
                key.erase(0, key.find_first_not_of(' '));
                values[key] = std::atoi(line.c_str() + colon + 1);
            }
        const int width = values["Width"], height = values["Height"];
        if (width > 0 && width <= 64)
            return std::make_pair(values["Absolute upper-left X"] + width / 2, values["Absolute upper-left Y"] + height / 2);
    }
    return std::nullopt;
}

TEST(WindowFocus, EachLeftClickOnTheTrayIconTogglesOnce) {
    testing::Child host = testing::spawn({TOV_TRAY_HOST}, true);
    ASSERT_TRUE(host.wait_for_line("READY"));
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(icon_docked(host)) << program_log(program);
    std::this_thread::sleep_for(500ms);
    std::optional<std::pair<int, int>> icon;
    ASSERT_TRUE(wait_until([&] { return (icon = tray_icon_centre(program.pid())).has_value(); }, 10000ms));
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(program.data_folder() / "autostart_initialized"); }))
        << program_log(program);

    bool expected_visible = false;
    for (int click = 0; click < 6; ++click) {
        SCOPED_TRACE("click " + std::to_string(click));
        std::this_thread::sleep_for(800ms);
        // A click as a hand makes it: the button is held a moment.
        command_output("xdotool mousemove " + std::to_string(icon->first) + " " + std::to_string(icon->second) +
                       " sleep 0.1 mousedown 1 sleep 0.15 mouseup 1 2>/dev/null");
        expected_visible = !expected_visible;
        // The release also opens the tray menu; Escape closes it, as a user would.
        std::this_thread::sleep_for(700ms);
        press_keys("Escape");
        std::this_thread::sleep_for(1200ms);  // time for a hide or show that must not come
        EXPECT_EQ(!history_hidden(program), expected_visible);
        if (!history_hidden(program) != expected_visible) expected_visible = !history_hidden(program);
    }
}

}  // namespace
}  // namespace tov::e2e
