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
    AppHandle* app = nullptr;

    void start(AppHandle& handle, WatcherMemory& memory) {
        app = &handle;
        thread = std::thread([this, &memory] {
            while (!stop.load()) {
                wait_for_next_pass(*app, memory);
                if (stop.load()) break;
                clipboard_watch_pass(*app, memory);
            }
        });
    }
    // A watcher that waits for the next announced change alone is woken.
    void join() {
        stop = true;
        if (app) app->clipboard().end_waits();
        if (thread.joinable()) thread.join();
    }
    ~WatcherThread() { join(); }
};

}  // namespace tov::testing
