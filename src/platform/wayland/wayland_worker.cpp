#include "platform/wayland/wayland_worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <memory>

namespace tov::platform {

WaylandWorker::WaylandWorker(std::function<void(wl_display*)> on_start, std::function<void(wl_display*)> on_stop) {
    display_ = wl_display_connect(nullptr);
    if (!display_) return;
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_fd_ < 0) {
        wl_display_disconnect(display_);
        display_ = nullptr;
        return;
    }
    if (on_start) on_start(display_);
    thread_ = std::thread([this, on_stop = std::move(on_stop)]() mutable { loop(std::move(on_stop)); });
}

WaylandWorker::~WaylandWorker() {
    if (!display_) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    static_cast<void>(write(wake_fd_, &one, sizeof one));
    thread_.join();
    close(wake_fd_);
    wl_display_disconnect(display_);
}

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

void WaylandWorker::loop(std::function<void(wl_display*)> on_stop) {
    bool lost = false;
    for (;;) {
        std::deque<std::function<void(wl_display*)>> jobs;
        bool stopping = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs.swap(jobs_);
            stopping = stopping_;
        }
        // A job on a lost connection still ends (its requests go nowhere), so no caller
        // waits for it in vain.
        for (auto& job : jobs) job(display_);
        if (stopping) break;
        if (lost) {
            pollfd wake{wake_fd_, POLLIN, 0};
            poll(&wake, 1, -1);
            std::uint64_t count = 0;
            static_cast<void>(read(wake_fd_, &count, sizeof count));
            continue;
        }
        // Events queued by a job's roundtrip are dispatched before the thread sleeps.
        while (wl_display_prepare_read(display_) != 0) wl_display_dispatch_pending(display_);
        wl_display_flush(display_);
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display_);
            continue;
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display_) < 0) lost = true;
        } else {
            wl_display_cancel_read(display_);
        }
        if (!lost && wl_display_dispatch_pending(display_) < 0) lost = true;
        if (fds[1].revents & POLLIN) {
            std::uint64_t count = 0;
            static_cast<void>(read(wake_fd_, &count, sizeof count));
        }
    }
    if (on_stop) on_stop(display_);
    wl_display_flush(display_);
}

}  // namespace tov::platform
