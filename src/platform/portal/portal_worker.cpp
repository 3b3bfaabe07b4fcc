/*
 * Runs posted jobs and the portals' signals on one thread, which owns the bus connection from
 * opening to release. The loop takes the queued jobs, runs them in order, and sleeps in the main
 * context until a signal or a new job wakes it.
 */
#include "platform/portal/portal_worker.h"

#include "core/named_thread.h"

namespace tov::platform {

void PortalAnswer::finish(std::optional<std::string> reason) {
    std::lock_guard<std::mutex> lock(mutex);
    done = true;
    error = std::move(reason);
    changed.notify_all();
}

// The predicate covers an answer that came before the wait began, and spurious wakeups.
bool PortalAnswer::wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, limit, [&] { return done; });
}

PortalWorker::PortalWorker(const char* thread_name, std::function<void(std::optional<PortalBus>&)> on_start,
                           std::function<void(std::optional<PortalBus>&)> on_stop)
    : context_(g_main_context_new()) {
    thread_ = start_named_thread(thread_name, [this, on_start = std::move(on_start), on_stop = std::move(on_stop)]() mutable {
        run(std::move(on_start), std::move(on_stop));
    });
}

// The stop is itself a job, so jobs posted earlier still run first, and stopping_ is touched on
// the worker's thread alone.
PortalWorker::~PortalWorker() {
    post([this] { stopping_ = true; });
    thread_.join();
    g_main_context_unref(context_);
}

void PortalWorker::post(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // GLib remembers a wakeup that comes before the loop sleeps, so the job is not left waiting.
    g_main_context_wakeup(context_);
}

void PortalWorker::run(std::function<void(std::optional<PortalBus>&)> on_start,
                       std::function<void(std::optional<PortalBus>&)> on_stop) {
    // Must precede opening the bus and any subscription, since GDBus delivers signals to the
    // subscriber's thread-default context.
    g_main_context_push_thread_default(context_);
    bus = open_portal_bus(context_);
    if (on_start) on_start(bus);
    while (!stopping_) {
        std::deque<std::function<void()>> jobs;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Swapped out so that jobs run without the mutex and may post further jobs.
            jobs.swap(jobs_);
        }
        for (auto& job : jobs) job();
        if (stopping_) break;
        // A job that waited for the portal iterated the context itself and took the
        // wakeup of any job posted meanwhile: that one runs now, not at the next event.
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!jobs_.empty()) continue;
        }
        g_main_context_iteration(context_, TRUE);
    }
    if (on_stop) on_stop(bus);
    if (bus) g_object_unref(bus->connection);
    g_main_context_pop_thread_default(context_);
}

}  // namespace tov::platform
