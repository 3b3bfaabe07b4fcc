// The paste figure of a wlroots session, on the headless sway desktop: Enter on an entry
// in the history window (typed through XTest) -> the text in a Wayland-native GTK window,
// pasted through the program's virtual keyboard (its fixed 300 ms wait included). The
// entry is copied by wl-copy and the window shown by a second start before each round.
// Median and worst of 10 rounds (TOV_BENCH_SHORT=1: 2). Prints figures, asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"
#include "support/line_helper.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tov::e2e::command_output;
using tov::e2e::LineHelper;
using tov::e2e::ProgramProcess;
using tov::e2e::wait_until;

bool visible(const ProgramProcess& program) { return tov::e2e::window_visible(program.pid(), "Tovarine"); }

// A second start toggles the history window; it is shown once it has the X focus.
bool show_with_focus(const ProgramProcess& program) {
    if (!tov::e2e::start_again(program, 20s)) return false;
    return wait_until([&] { return command_output("xdotool getwindowfocus getwindowname 2>/dev/null") == "Tovarine\n"; });
}

}  // namespace

int main() {
    if (!std::getenv("SWAYSOCK")) {
        std::printf("bench_sway_paste: not on the headless sway desktop\n");
        return 0;
    }
    const char* short_env = std::getenv("TOV_BENCH_SHORT");
    const int rounds = short_env && std::string(short_env) == "1" ? 2 : 10;
    ProgramProcess program;
    program.start();
    if (!wait_until([&] { return tov::e2e::file_text(program.data_folder() / "autostart_initialized") == "1"; })) {
        std::printf("bench_sway_paste: the program did not start\n");
        return 0;
    }
    LineHelper window({TOV_WAYLAND_WINDOW});
    if (!window.wait_for("focus-in")) {
        std::printf("bench_sway_paste: the Wayland window did not get the focus\n");
        return 0;
    }
    std::vector<double> paste_ms;
    for (int round = 0; round < rounds; ++round) {
        const std::string text = "sway paste round " + std::to_string(round);
        window.send("clear");
        window.wait_for("cleared");
        command_output("wl-copy -- '" + text + "'");
        if (!wait_until([&] { return tov::e2e::stored_history_has(program, text); })) {
            std::printf("bench_sway_paste: the copy was not recorded\n");
            break;
        }
        if (!show_with_focus(program)) {
            std::printf("bench_sway_paste: the history window did not get the focus (visible: %d)\n",
                        visible(program) ? 1 : 0);
            break;
        }
        std::this_thread::sleep_for(800ms);
        // The newest entry is at the top, whatever was selected before.
        command_output("xdotool key --clearmodifiers --repeat " + std::to_string(round + 1) + " Up");
        std::this_thread::sleep_for(300ms);
        const auto start = Clock::now();
        command_output("xdotool key --clearmodifiers Return");
        if (!window.wait_for("changed " + text, 10s)) {
            std::printf("bench_sway_paste: the paste did not arrive; the program said:\n%s\n",
                        tov::e2e::file_text(program.log_file()).value_or("").c_str());
            break;
        }
        paste_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        wait_until([&] { return !visible(program); });
    }
    const char* name = "Enter on an entry -> text in the Wayland window";
    if (paste_ms.empty()) {
        std::printf("%-52s no rounds completed\n", name);
        return 0;
    }
    std::sort(paste_ms.begin(), paste_ms.end());
    std::printf("%-52s median %7.1f ms  worst %7.1f ms  (%zu rounds)\n", name, paste_ms[paste_ms.size() / 2],
                paste_ms.back(), paste_ms.size());
    return 0;
}
