// Copy (xclip) -> entry stored: the time from starting xclip with a new text to the
// watcher having recorded it, saved "history.json" and sent "clip-updated", with the
// watcher waiting and passing as in the program, on the real X11 clipboard. Also the
// same from the moment the X server saw xclip take the clipboard, which leaves out
// xclip's own start (slow on a loaded machine). Median and worst of 20 copies into a
// history of 100,000 entries (TOV_BENCH_SHORT=1: 3 copies, 1,000 entries). Needs
// $DISPLAY; prints figures, asserts nothing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/allocator_tuning.h"
#include "core/clipboard_watcher.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_foreground_app.h"
#include "platform/x11_selection_watch.h"
#include "support/fake_app_handle.h"

namespace {

using Clock = std::chrono::steady_clock;

// Notes when "clip-updated" is sent, which the watcher does after the save.
struct TimedAppHandle : tov::testing::FakeAppHandle {
    std::mutex m;
    std::condition_variable cv;
    int updates = 0;
    Clock::time_point last_update;
    void emit_event(std::string_view name, const nlohmann::json& payload) override {
        if (name == "clip-updated") {
            std::lock_guard<std::mutex> lock(m);
            ++updates;
            last_update = Clock::now();
            cv.notify_all();
        }
        FakeAppHandle::emit_event(name, payload);
    }
};

pid_t start_xclip(const std::string& file) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        execlp("xclip", "xclip", "-quiet", "-selection", "clipboard", "-i", file.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

int main() {
    if (!std::getenv("DISPLAY")) {
        std::printf("copy_latency: no display\n");
        return 0;
    }
    tov::tune_allocator_for_large_history();
    const bool short_run = std::getenv("TOV_BENCH_SHORT") && std::string(std::getenv("TOV_BENCH_SHORT")) == "1";
    const int rounds = short_run ? 3 : 20;
    const std::size_t entries = short_run ? 1000 : 100000;

    TimedAppHandle app;
    tov::platform::X11Clipboard clipboard;
    tov::platform::X11ForegroundApp foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    {
        auto& s = app.shared.state;
        s.max_history = entries + 1000;
        std::string pad(180, 'x');
        for (std::size_t i = 0; i < entries; ++i)
            s.history_items.push_back({i, "entry " + std::to_string(i) + " " + pad, false, 1700000000 + i, {}});
        s.next_id = entries;
    }

    std::atomic<bool> stop{false};
    tov::WatcherMemory memory;
    std::thread watcher([&] {
        while (!stop.load()) {
            tov::wait_for_next_pass(app, memory);
            tov::clipboard_watch_pass(app, memory);
        }
    });

    tov::platform::X11SelectionWatch notices;  // a connection of the bench's own
    std::vector<double> ms, from_notice;
    std::vector<pid_t> children;
    for (int round = 0; round < rounds; ++round) {
        auto file = app.root / ("copy" + std::to_string(round));
        std::ofstream(file) << "copy number " << round << " for the latency figure";
        // Start between two passes, at a random point of the 500 ms interval.
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * (round % 7)));
        int seen = 0;
        {
            std::lock_guard<std::mutex> lock(app.m);
            seen = app.updates;
        }
        auto seen_changes = notices.changes();
        auto start = Clock::now();
        children.push_back(start_xclip(file.string()));
        notices.wait(seen_changes, std::chrono::seconds(5));
        auto noticed = Clock::now();
        std::unique_lock<std::mutex> lock(app.m);
        if (!app.cv.wait_for(lock, std::chrono::seconds(5), [&] { return app.updates > seen; })) {
            std::printf("copy_latency: copy %d was not recorded\n", round);
            continue;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(app.last_update - start).count());
        from_notice.push_back(std::chrono::duration<double, std::milli>(app.last_update - noticed).count());
    }
    stop = true;
    watcher.join();
    for (pid_t pid : children) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    if (ms.empty()) return 1;
    auto report = [&](const char* what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
        std::printf("%s, %zu copies into %zu entries: median %.1f ms, worst %.1f ms (target: median <= 50 ms)\n", what,
                    v.size(), entries, median, v.back());
    };
    report("copy (xclip started) -> entry stored", ms);
    report("copy (xclip took the clipboard) -> entry stored", from_notice);
    return 0;
}
