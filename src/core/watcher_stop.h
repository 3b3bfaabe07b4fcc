// Ending the clipboard watcher on Quit: the watcher looks for a stop after each wait
// between passes (the clipboard's end_waits ends a long one at once). Whoever starts a
// watcher owns its stop: the program's run parts (core/run_parts.h), or a test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tov {

struct WatcherStop {
    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;  // guarded by mutex
    int running = 0;    // guarded by mutex: watchers between their start and their end
};

// Asks the watchers to end after the pass under way; any thread.
void request_watcher_stop(WatcherStop& watcher);

// True once a stop has been asked for.
bool watcher_stop_requested(WatcherStop& watcher);

// The watcher notes its start and end so that Quit can wait for a pass under way.
void note_watcher_running(WatcherStop& watcher, bool running);

// True once no watcher runs any more (or none ever ran); false at the limit.
bool wait_for_watcher_end(WatcherStop& watcher, std::chrono::milliseconds limit);

}  // namespace tov
