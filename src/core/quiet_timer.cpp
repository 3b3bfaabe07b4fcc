#include "core/quiet_timer.h"

#include "core/named_thread.h"

namespace tov {
namespace {

void run_timer(QuietTimer* timer) {
    std::unique_lock<std::mutex> lock(timer->mutex);
    for (;;) {
        timer->wake.wait(lock, [timer] { return timer->stopping || timer->due; });
        // A note during the wait moves the due time on.
        while (!timer->stopping && timer->due && std::chrono::steady_clock::now() < *timer->due)
            timer->wake.wait_until(lock, *timer->due);
        if (timer->stopping) return;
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
        if (timer.stopping) return;
        timer.due = std::chrono::steady_clock::now() + timer.quiet;
        if (!timer.thread.joinable()) timer.thread = start_named_thread("tov-quiet", [&timer] { run_timer(&timer); });
    }
    timer.wake.notify_one();
}

void stop_quiet_timer(QuietTimer& timer) {
    {
        std::lock_guard<std::mutex> lock(timer.mutex);
        timer.stopping = true;
    }
    timer.wake.notify_one();
    if (timer.thread.joinable()) timer.thread.join();
}

}  // namespace tov
