// The figures of a wlroots Wayland session, on the headless sway desktop: a copy by
// wl-copy -> the entry in "history.json", with the clipboard through the compositor's
// data-control protocol and no window of the program focused; also the same from the
// moment the compositor announced the new selection (seen by a data-control client of
// the benchmark's own), which leaves out wl-copy's own start (slow on a loaded
// machine). Median and worst of 20 rounds (TOV_BENCH_SHORT=1: 5). Prints figures,
// asserts nothing. The CPU at idle on this desktop is bench/clipboard/idle_cpu.sh with
// TOV_IDLE_CPU_DESKTOP=sway.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_rounds.h"
#include "platform/wayland/data_control_session.h"
#include "program_process.h"

namespace {

using namespace std::chrono_literals;
using tov::bench::Clock;
using tov::bench::poll_until;
using tov::bench::report;
using tov::e2e::ProgramProcess;

}  // namespace

int main() {
    if (!std::getenv("WAYLAND_DISPLAY") || !std::getenv("SWAYSOCK")) {
        std::printf("bench_sway: not on the headless sway desktop\n");
        return 0;
    }
    const char* short_env = std::getenv("TOV_BENCH_SHORT");
    const int rounds = short_env && std::string(short_env) == "1" ? 5 : 20;
    ProgramProcess program;
    program.start();
    if (!tov::e2e::wait_until(
            [&] { return tov::e2e::file_text(program.data_folder() / "autostart_initialized") == "1"; })) {
        std::printf("bench_sway: the program did not start\n");
        return 1;
    }
    const std::string log = tov::e2e::file_text(program.log_file()).value_or("");
    if (log.find("data-control protocol") == std::string::npos) {
        std::printf("bench_sway: the program does not use the data-control protocol; it said:\n%s\n", log.c_str());
        return 1;
    }
    std::this_thread::sleep_for(1s);

    std::unique_ptr<tov::platform::DataControlSession> selections = tov::platform::DataControlSession::connect();
    if (!selections) {
        std::printf("bench_sway: the compositor offers no data-control protocol\n");
        return 1;
    }
    std::vector<double> copy_ms, announced_ms;
    for (int round = 0; round < rounds; ++round) {
        const std::string text = "sway copy " + std::to_string(round);
        // Off the watcher's 500 ms beat, so that the rounds fall at every point of it.
        std::this_thread::sleep_for(300ms + std::chrono::milliseconds(37 * (round % 7)));
        const std::uint64_t before = selections->changes();
        std::atomic<bool> stored{false};
        Clock::time_point announced{};
        std::thread watch([&] {
            while (!stored.load() && selections->changes() == before) selections->wait(before, 5s);
            announced = Clock::now();
        });
        const auto start = Clock::now();
        // wl-copy leaves a process of its own serving the copy and returns.
        const bool copied = std::system(("wl-copy -- '" + text + "'").c_str()) == 0 &&
                            poll_until([&] { return tov::e2e::stored_history_has(program, text); }, 5s);
        const auto done = Clock::now();
        stored = true;
        watch.join();
        if (!copied) continue;
        copy_ms.push_back(std::chrono::duration<double, std::milli>(done - start).count());
        if (announced <= done)
            announced_ms.push_back(std::chrono::duration<double, std::milli>(done - announced).count());
    }
    report("copy (wl-copy) -> entry stored", copy_ms);
    report("selection announced -> entry stored", announced_ms);
    return 0;
}
