// Copy (xclip) -> entry stored: the time from starting xclip with a new text to the
// watcher having recorded it, saved "history.json" and sent "clip-updated", with the
// watcher waiting and passing as in the program, on the real X11 clipboard. Also the
// same from the moment the X server saw xclip take the clipboard, which leaves out
// xclip's own start (slow on a loaded machine). Median and worst of 20 copies into
// histories of 10,000 and 100,000 entries of about 200 characters (the pass copies and
// saves the whole history; TOV_BENCH_SHORT=1: 3 copies, 1,000 entries). Then the same
// for a copy made just after an owner whose TARGETS lists a million picture types and
// refuses each (5 copies; short: 1 copy after 20,000 types). Needs $DISPLAY; prints
// figures, asserts nothing.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_foreground_app.h"
#include "platform/x11/x11_selection_watch.h"
#include "support/fake_app_handle.h"
#include "watcher_thread.h"
#include "xclip_children.h"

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
// An owner whose TARGETS lists `count` picture types and refuses each (the clipboard
// tests' scriptable owner), its output on a pipe.
pid_t start_long_list_owner(long count, int& out) {
    int fds[2] = {-1, -1};
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_RDWR, 0);
    std::string client = TOV_OFFER_CLIENT, n = std::to_string(count);
    char* argv[] = {client.data(), const_cast<char*>("offer"), const_cast<char*>("--image-targets"), n.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, client.c_str(), &actions, nullptr, argv, environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out = fds[0];
    return pid;
}

bool wait_for_line(int fd, const std::string& want, std::chrono::seconds limit) {
    auto end = Clock::now() + limit;
    std::string pending;
    while (Clock::now() < end) {
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            if (pending.substr(0, nl) == want) return true;
            pending.erase(0, nl + 1);
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t got = read(fd, buf, sizeof buf);
        if (got <= 0) return false;
        pending.append(buf, std::size_t(got));
    }
    return false;
}

void report_figure(const char* what, std::vector<double> v, const char* target) {
    if (v.empty()) return;
    std::sort(v.begin(), v.end());
    double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    std::printf("%s, %zu copies: median %.1f ms, worst %.1f ms (target: %s)\n", what, v.size(), median, v.back(), target);
    std::fflush(stdout);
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
    const std::vector<std::size_t> sizes = short_run ? std::vector<std::size_t>{1000} : std::vector<std::size_t>{10000, 100000};

    TimedAppHandle app;
    tov::platform::X11Clipboard clipboard;
    tov::platform::X11ForegroundApp foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    auto fill = [&](std::size_t entries) {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        auto& s = app.shared.state;
        s.max_history = entries + 1000;
        std::string pad(180, 'x');
        tov::History::Entries items;
        for (std::size_t i = 0; i < entries; ++i)
            items.push_back({i, "entry " + std::to_string(i) + " " + pad, false, 1700000000 + i, {}});
        s.history.replace(std::move(items));
        s.next_id = entries;
    };
    fill(sizes[0]);

    tov::WatcherMemory memory;
    tov::bench::WatcherThread watcher(app, memory);

    tov::platform::X11SelectionWatch notices;  // a connection of the bench's own
    std::vector<pid_t> children;
    for (std::size_t entries : sizes) {
        fill(entries);
        std::vector<double> ms, from_notice;
        for (int round = 0; round < rounds; ++round) {
            auto file = app.root / ("copy" + std::to_string(entries) + "-" + std::to_string(round));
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
            children.push_back(tov::bench::start_xclip(file.string()));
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
        auto report = [&](const char* what, std::vector<double> v) {
            if (v.empty()) return;
            std::sort(v.begin(), v.end());
            double median = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
            std::printf("%s, %zu copies into %zu entries: median %.1f ms, worst %.1f ms (target: median <= 50 ms)\n", what,
                        v.size(), entries, median, v.back());
        };
        report("copy (xclip started) -> entry stored", ms);
        report("copy (xclip took the clipboard) -> entry stored", from_notice);
        std::fflush(stdout);
    }

    // The next copy after an owner with a very long list of refused picture types.
    fill(1000);
    const long listed = short_run ? 20000 : 1000000;
    std::vector<double> after_list;
    for (int round = 0; round < (short_run ? 1 : 5); ++round) {
        int out = -1;
        pid_t owner = start_long_list_owner(listed, out);
        // The figure starts once the watcher has the owner's list.
        bool asked = owner > 0 && wait_for_line(out, "ready", std::chrono::seconds(60)) &&
                     wait_for_line(out, "served TARGETS", std::chrono::seconds(30));
        if (asked) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            auto file = app.root / ("after-list-" + std::to_string(round));
            std::ofstream(file) << "copy number " << round << " after a long list";
            int seen = 0;
            {
                std::lock_guard<std::mutex> lock(app.m);
                seen = app.updates;
            }
            auto start = Clock::now();
            children.push_back(tov::bench::start_xclip(file.string()));
            std::unique_lock<std::mutex> lock(app.m);
            if (app.cv.wait_for(lock, std::chrono::seconds(120), [&] { return app.updates > seen; }))
                after_list.push_back(std::chrono::duration<double, std::milli>(app.last_update - start).count());
            else
                std::printf("copy_latency: the copy after a list of %ld types was not recorded in 120 s\n", listed);
        } else {
            std::printf("copy_latency: the owner of %ld types did not start\n", listed);
        }
        if (owner > 0) {
            kill(owner, SIGTERM);
            waitpid(owner, nullptr, 0);
        }
        if (out >= 0) close(out);
    }
    const std::string what = "copy (xclip started) -> entry stored, after an owner listing " + std::to_string(listed) +
                             " refused picture types";
    report_figure(what.c_str(), after_list, "<= 1000 ms");

    watcher.stop_watcher();
    tov::bench::stop_children(children);
    return 0;
}
