/*
 * Shares one mutex and one condition variable between the stop request and the count of running
 * watchers; each change is made under the mutex and then announced.
 */
#include "core/watcher_stop.h"

namespace tov {

void request_watcher_stop(WatcherStop& watcher) {
    {
        std::lock_guard<std::mutex> lock(watcher.mutex);
        watcher.stop = true;
    }
    watcher.changed.notify_all();
}

bool watcher_stop_requested(WatcherStop& watcher) {
    std::lock_guard<std::mutex> lock(watcher.mutex);
    return watcher.stop;
}

void note_watcher_running(WatcherStop& watcher, bool running) {
    {
        std::lock_guard<std::mutex> lock(watcher.mutex);
        watcher.running += running ? 1 : -1;
    }
    watcher.changed.notify_all();
}

bool wait_for_watcher_end(WatcherStop& watcher, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(watcher.mutex);
    // The count is tested before the first wait and after a wake-up, so a stop request's
    // notification alone does not end the wait.
    return watcher.changed.wait_for(lock, limit, [&watcher] { return watcher.running == 0; });
}

}  // namespace tov
