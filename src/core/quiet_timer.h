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

// Lives as long as the process: its thread, started by the first note, is never joined.
struct QuietTimer {
    std::chrono::milliseconds quiet{0};
    std::function<void()> action;

    std::mutex mutex;
    std::condition_variable wake;
    std::optional<std::chrono::steady_clock::time_point> due;
    std::thread thread;
};

// Safe from any thread.
void note_activity(QuietTimer& timer);

}  // namespace tov
