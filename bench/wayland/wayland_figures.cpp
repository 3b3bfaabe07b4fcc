// The figures of a GNOME Wayland session, on the headless GNOME desktop: a copy in a
// Wayland window -> the entry in "history.json"; the portal's Activated -> the history
// window shown with the focus (the Wayland window hears it lose the focus; the page has
// its list by then, the drawing is not timed apart); Enter on an entry -> the text in the Wayland window (the program's
// fixed 300 ms wait included; the desktop's consent is given once before the rounds).
// Median and worst of 10 rounds (TOV_BENCH_SHORT=1: 2). Prints figures, asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_rounds.h"
#include "program_process.h"
#include "support/line_helper.h"
#include "support/portal_desktop.h"

namespace {

using namespace std::chrono_literals;
using tov::bench::Clock;
using tov::bench::ms_since;
using tov::bench::poll_until;
using tov::bench::report;
using tov::e2e::LineHelper;
using tov::e2e::ProgramProcess;

bool tap(LineHelper& keys, std::initializer_list<unsigned> codes) {
    std::string line = "tap";
    for (unsigned c : codes) {
        line += ' ';
        line += std::to_string(c);
    }
    return keys.send(line) && keys.wait_for("ok").has_value();
}

bool visible(const ProgramProcess& program) { return tov::e2e::window_visible(program.pid(), "Tovarine"); }

// Shows the history window by the portal shortcut and waits for the X input focus.
bool show_with_focus(tov::test::PortalDesktop& portal) {
    portal.backend->send("activate");
    portal.backend->send("deactivate");
    return tov::e2e::wait_until([&] {
        return tov::e2e::command_output("xdotool getwindowfocus getwindowname 2>/dev/null") == "Tovarine\n";
    });
}

}  // namespace

int main() {
    if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("DISPLAY")) {
        std::printf("bench_wayland: not on the headless GNOME desktop\n");
        return 0;
    }
    const char* short_env = std::getenv("TOV_BENCH_SHORT");
    const int rounds = short_env && std::string(short_env) == "1" ? 2 : 10;
    tov::test::PortalDesktop portal;
    if (!portal.start(TOV_PORTAL_BACKEND)) {
        std::printf("bench_wayland: the portal front end offers no GlobalShortcuts\n");
        return 0;
    }
    LineHelper keys({TOV_MUTTER_KEYS});
    if (!keys.wait_for("ready") || !tap(keys, {42})) return 1;
    LineHelper window({TOV_WAYLAND_WINDOW});
    if (!window.wait_for("focus-in")) return 1;
    ProgramProcess program;
    program.start();
    if (!tov::e2e::wait_until(
            [&] { return tov::e2e::file_text(program.data_folder() / "autostart_initialized") == "1"; }) ||
        !portal.backend->wait_for("bound ")) {
        std::printf("bench_wayland: the program did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(1s);

    std::vector<double> copy_ms;
    for (int round = 0; round < rounds; ++round) {
        const std::string text = "wayland copy " + std::to_string(round);
        std::this_thread::sleep_for(300ms + std::chrono::milliseconds(37 * (round % 7)));
        const auto start = Clock::now();
        window.send("copy " + text);
        if (!poll_until([&] { return tov::e2e::stored_history_has(program, text); }, 5s)) continue;
        copy_ms.push_back(ms_since(start));
    }
    report("copy in a Wayland window -> entry stored", copy_ms);

    // The history window taking the focus from the Wayland window: shown and focused.
    std::vector<double> shortcut_ms;
    for (int round = 0; round < rounds; ++round) {
        std::this_thread::sleep_for(700ms);
        window.drop_pending();
        const auto start = Clock::now();
        portal.backend->send("activate");
        portal.backend->send("deactivate");
        if (!window.wait_for("focus-out", 5s)) continue;
        shortcut_ms.push_back(ms_since(start));
        std::this_thread::sleep_for(700ms);
        portal.backend->send("activate");
        portal.backend->send("deactivate");
        tov::e2e::wait_until([&] { return !visible(program); }, 5s);
    }
    report("portal Activated -> history window shown, focused", shortcut_ms);

    // The consent, once: space switches the keyboard on, Shift+Tab reaches Share.
    std::vector<double> paste_ms;
    for (int round = 0; round <= rounds; ++round) {
        std::this_thread::sleep_for(700ms);
        if (!show_with_focus(portal)) {
            std::printf("bench_wayland: the history window did not get the focus (visible: %d, focus: %s)\n",
                        visible(program) ? 1 : 0,
                        tov::e2e::command_output("xdotool getwindowfocus getwindowname 2>&1").c_str());
            continue;
        }
        std::this_thread::sleep_for(800ms);
        window.send("clear");
        window.wait_for("cleared");
        tap(keys, {42});
        std::this_thread::sleep_for(300ms);
        tap(keys, {108});
        std::this_thread::sleep_for(300ms);
        const auto start = Clock::now();
        tap(keys, {28});
        if (round == 0) {
            // The window's focus lines of the shows before are still unread: give the
            // dialog its time instead.
            std::this_thread::sleep_for(2500ms);
            for (auto codes : {std::vector<unsigned>{57}, {42, 15}, {28}}) {
                std::this_thread::sleep_for(400ms);
                std::string line = "tap";
                for (unsigned c : codes) {
        line += ' ';
        line += std::to_string(c);
    }
                keys.send(line);
                keys.wait_for("ok");
            }
        }
        if (!window.wait_for("changed wayland copy", 15s)) {
            std::printf("bench_wayland: the paste did not arrive; the program said:\n%s\n",
                        tov::e2e::file_text(program.log_file()).value_or("").c_str());
            break;
        }
        if (round > 0) paste_ms.push_back(ms_since(start));
    }
    report("Enter on an entry -> text in the Wayland window", paste_ms);
    return 0;
}
