// The clipboard watcher on a thread of its own, as in the program: a wait and a pass
// until the object goes.
#pragma once

#include <atomic>
#include <thread>

#include "core/clipboard_watcher.h"

namespace tov::testing {

struct WatcherThread {
    std::atomic<bool> stop{false};
    std::thread thread;

    void start(AppHandle& app, WatcherMemory& memory) {
        thread = std::thread([this, &app, &memory] {
            while (!stop.load()) {
                wait_for_next_pass(app, memory);
                clipboard_watch_pass(app, memory);
            }
        });
    }
    void join() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    ~WatcherThread() { join(); }
};

}  // namespace tov::testing
