// Runs an action once a spell of activity has ended: each note_activity moves the run
// to `quiet` after it, so a busy spell ends in one run. The action runs on the timer's
// own thread; while nothing happens, nothing wakes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tov {

struct QuietTimer {
    std::chrono::milliseconds quiet{0};
    std::function<void()> action;

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::chrono::steady_clock::time_point> due;
    bool stopping = false;
    std::thread thread;  // started by the first note
};

// Safe from any thread.
void note_activity(QuietTimer& timer);

// Ends the timer's thread without running a pending action; the timer can then be
// destroyed. A timer that lives as long as the process needs no stop.
void stop_quiet_timer(QuietTimer& timer);

}  // namespace tov
