/*
 * Runs one thread that owns a Wayland connection, dispatches its events and carries out jobs that
 * other threads hand in through run(). Jobs wait in a queue under mutex_, and a write to the
 * eventfd wakes the thread from poll. When the connection fails, the same loop turns to
 * reconnecting with growing pauses while it still takes jobs. on_start_ and on_stop_ frame each
 * connection, so whatever is bound to a display is set up and torn down with it.
 */
#include "platform/wayland/wayland_worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>

#include "core/named_thread.h"
#include "platform/wayland/wayland_reconnect.h"

namespace tov::platform {

WaylandWorker::WaylandWorker(const char* thread_name, const char* what, std::function<void(wl_display*)> on_start,
                             std::function<void(wl_display*)> on_stop)
    : what_(what), on_start_(std::move(on_start)), on_stop_(std::move(on_stop)) {
    wl_display* display = wl_display_connect(nullptr);
    // Without a display or eventfd no thread starts and display_ stays null; run() then returns
    // false and the destructor does nothing.
    if (!display) return;
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        wl_display_disconnect(display);
        return;
    }
    display_ = display;
    // Runs on the constructing thread, before the loop exists; after a reconnection it runs on the
    // worker thread instead.
    if (on_start_) on_start_(display);
    thread_ = start_named_thread(thread_name, [this] { loop(); });
}

WaylandWorker::~WaylandWorker() {
    if (!display_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    static_cast<void>(write(wake_fd_, &one, sizeof one));
    // The descriptor and display are released only after the join, since the loop uses both to its
    // end.
    thread_.join();
    close(wake_fd_);
    wl_display_disconnect(display_.load());
}

// True once the job has finished within the limit. After a false from a timeout the job may still
// run, so it must not refer to the caller's locals. Calling this from a job would wait on its own
// thread until the limit.
bool WaylandWorker::run(std::function<void(wl_display*)> job, std::chrono::milliseconds limit) {
    if (!display_) return false;
    // Shared with the job, which may still run after a wait that gave up.
    struct Done {
        std::mutex mutex;
        std::condition_variable changed;
        bool done = false;
    };
    auto done = std::make_shared<Done>();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
        jobs_.push_back([job = std::move(job), done](wl_display* display) {
            job(display);
            std::lock_guard<std::mutex> finished(done->mutex);
            done->done = true;
            done->changed.notify_all();
        });
    }
    const std::uint64_t one = 1;
    static_cast<void>(write(wake_fd_, &one, sizeof one));
    std::unique_lock<std::mutex> lock(done->mutex);
    return done->changed.wait_for(lock, limit, [&] { return done->done; });
}

bool WaylandWorker::connect_again() {
    wl_display* fresh = wl_display_connect(nullptr);
    if (!fresh) return false;
    wl_display* lost = display_.load();
    // The old display is still open here, so its objects can be destroyed before the disconnect.
    if (on_stop_) on_stop_(lost);
    display_ = fresh;
    wl_display_disconnect(lost);
    if (on_start_) on_start_(fresh);
    return true;
}

void WaylandWorker::loop() {
    bool lost = false;
    ReconnectPause pause;
    for (;;) {
        std::deque<std::function<void(wl_display*)>> jobs;
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Taken out in one go so that jobs run without the mutex and run() can queue more.
            // Jobs taken along with the stop still run before the loop ends.
            jobs.swap(jobs_);
            stopping = stopping_;
        }
        // A job on a lost connection still ends (its requests go nowhere), so no caller
        // waits for it in vain.
        for (auto& job : jobs) job(display_.load());
        if (stopping) break;
        if (lost) {
            pollfd wake{wake_fd_, POLLIN, 0};
            if (poll(&wake, 1, int(pause.take().count())) > 0) {
                std::uint64_t count = 0;
                static_cast<void>(read(wake_fd_, &count, sizeof count));
                continue;  // a job or the stop; the pause goes on after it
            }
            if (connect_again()) {
                lost = false;
                pause = ReconnectPause{};
                tell_connection_back(what_);
            }
            continue;
        }
        wl_display* display_now = display_.load();
        // Events queued by a job's roundtrip are dispatched before the thread sleeps.
        while (wl_display_prepare_read(display_now) != 0) {
            if (wl_display_dispatch_pending(display_now) < 0) {
                lost = true;
                break;
            }
        }
        if (lost) {
            tell_connection_lost(what_);
            continue;
        }
        // Sends the requests made by jobs and handlers; otherwise the thread could sleep waiting
        // for answers to requests still in the buffer.
        wl_display_flush(display_now);
        pollfd fds[2] = {{wl_display_get_fd(display_now), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            // A prepared read must be ended by reading or cancelling, also when poll was
            // interrupted by a signal.
            wl_display_cancel_read(display_now);
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display_now) < 0) lost = true;
        } else {
            wl_display_cancel_read(display_now);
        }
        if (!lost && wl_display_dispatch_pending(display_now) < 0) lost = true;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            // The eventfd adds up its writes: three wakes leave a 3 that one read clears. The next
            // round takes the whole queue, so no job is missed.
            static_cast<void>(read(wake_fd_, &count, sizeof count));
        }
        if (lost) tell_connection_lost(what_);
    }
    if (on_stop_) on_stop_(display_.load());
    wl_display_flush(display_.load());
}

}  // namespace tov::platform
