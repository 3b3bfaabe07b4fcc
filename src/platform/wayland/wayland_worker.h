// A connection to the compositor with a thread of its own: the thread reads and
// dispatches the compositor's events as they come (a client that leaves them unread is
// cut off once its buffer fills), and jobs posted from other threads run on it one at a
// time. Every Wayland object of the connection is touched on that thread only. When the
// compositor closes the connection, the thread says so once and connects again after a
// bounded, growing pause: `on_stop` ends the lost connection's objects and `on_start`
// makes them anew on the new one, both then on the thread.
#pragma once

#include <wayland-client.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tov::platform {

class WaylandWorker {
public:
    // Connects to $WAYLAND_DISPLAY and runs `on_start` on the calling thread (bind the
    // globals, roundtrip) before the thread starts; `on_stop` runs last on the thread,
    // before the connection closes. Without a connection neither runs.
    // `what` names the connection in the lines about it ("the virtual keyboard");
    // `thread_name` names the thread (core/named_thread.h).
    WaylandWorker(const char* thread_name, const char* what, std::function<void(wl_display*)> on_start,
                  std::function<void(wl_display*)> on_stop);
    ~WaylandWorker();
    WaylandWorker(const WaylandWorker&) = delete;
    WaylandWorker& operator=(const WaylandWorker&) = delete;

    bool connected() const { return display_.load() != nullptr; }
    // Runs `job` on the thread and waits for its end, at most `limit`; false when it did
    // not end in time, or there is no connection (then it never runs).
    bool run(std::function<void(wl_display*)> job, std::chrono::milliseconds limit);

private:
    void loop();
    // Once the pause is over: a new connection in place of the lost one, or false.
    bool connect_again();

    const char* const what_;
    const std::function<void(wl_display*)> on_start_;
    const std::function<void(wl_display*)> on_stop_;
    // Written by the thread only, once running; a lost one stays until its successor
    // comes, so that jobs meanwhile still run (and fail) on it.
    std::atomic<wl_display*> display_{nullptr};
    int wake_fd_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void(wl_display*)>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tov::platform
