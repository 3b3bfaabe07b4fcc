// The watcher of the clipboard benchmarks, run as the program runs it: a wait and a
// pass on a thread of its own until `stop_watcher` (or the end of the object).
#pragma once

#include <atomic>
#include <thread>

#include "core/clipboard_watcher.h"

namespace tov::bench {

struct WatcherThread {
    WatcherThread(AppHandle& app, WatcherMemory& memory)
        : thread([this, &app, &memory] {
              while (!stop.load()) {
                  wait_for_next_pass(app, memory);
                  clipboard_watch_pass(app, memory);
              }
          }) {}
    ~WatcherThread() { stop_watcher(); }
    void stop_watcher() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    std::atomic<bool> stop{false};
    std::thread thread;
};

}  // namespace tov::bench
