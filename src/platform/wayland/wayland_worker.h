// A connection to the compositor with a thread of its own: the thread reads and
// dispatches the compositor's events as they come (a client that leaves them unread is
// cut off once its buffer fills), and jobs posted from other threads run on it one at a
// time. Every Wayland object of the connection is touched on that thread only.
#pragma once

#include <wayland-client.h>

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
    WaylandWorker(std::function<void(wl_display*)> on_start, std::function<void(wl_display*)> on_stop);
    ~WaylandWorker();
    WaylandWorker(const WaylandWorker&) = delete;
    WaylandWorker& operator=(const WaylandWorker&) = delete;

    bool connected() const { return display_ != nullptr; }
    // Runs `job` on the thread and waits for its end, at most `limit`; false when it did
    // not end in time, or there is no connection (then it never runs).
    bool run(std::function<void(wl_display*)> job, std::chrono::milliseconds limit);

private:
    void loop(std::function<void(wl_display*)> on_stop);

    wl_display* display_ = nullptr;
    int wake_fd_ = -1;
    std::mutex mutex_;
    std::deque<std::function<void(wl_display*)>> jobs_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tov::platform
