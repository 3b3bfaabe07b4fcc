/*
 * Each note moves a shared due time on under the mutex; one thread, started by the first note,
 * sleeps until that time passes and then runs the action.
 */
#include "core/quiet_timer.h"

#include "core/named_thread.h"

namespace tov {
namespace {

void run_timer(QuietTimer* timer) {
    std::unique_lock<std::mutex> lock(timer->mutex);
    for (;;) {
        timer->wake.wait(lock, [timer] { return timer->due.has_value(); });
        // A note during the wait moves the due time on.
        while (std::chrono::steady_clock::now() < *timer->due) timer->wake.wait_until(lock, *timer->due);
        // Cleared before the action runs unlocked, so a note made meanwhile sets a new due time
        // and brings another run.
        timer->due.reset();
        lock.unlock();
        timer->action();
        lock.lock();
    }
}

}  // namespace

void note_activity(QuietTimer& timer) {
    {
        std::lock_guard<std::mutex> lock(timer.mutex);
        timer.due = std::chrono::steady_clock::now() + timer.quiet;
        if (!timer.thread.joinable()) timer.thread = start_named_thread("tov-quiet", [&timer] { run_timer(&timer); });
    }
    timer.wake.notify_one();
}

}  // namespace tov
