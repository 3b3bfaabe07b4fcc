// A thread of our own for talking to the portals: its main context receives the
// portals' signals, and jobs posted from other threads run on it one at a time, never
// inside another job's wait for a response (which iterates the same context).
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/portal/portal_bus.h"

namespace tov::platform {

// One job's answer, handed from the worker's thread to the caller that waits for it:
// nothing when it went well, else the reason.
struct PortalAnswer {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::optional<std::string> error;

    void finish(std::optional<std::string> reason);
    // Whether the answer came within the wait.
    bool wait(std::chrono::milliseconds limit);
};

struct PortalWorker {
    // on_start runs first on the thread, with the bus (none when no session bus);
    // `thread_name` names the thread (core/named_thread.h).
    PortalWorker(const char* thread_name, std::function<void(std::optional<PortalBus>&)> on_start,
                 std::function<void(std::optional<PortalBus>&)> on_stop = {});
    ~PortalWorker();
    PortalWorker(const PortalWorker&) = delete;
    PortalWorker& operator=(const PortalWorker&) = delete;

    void post(std::function<void()> job);

    std::optional<PortalBus> bus;  // the worker thread's only, after on_start

private:
    void run(std::function<void(std::optional<PortalBus>&)> on_start,
             std::function<void(std::optional<PortalBus>&)> on_stop);

    GMainContext* context_ = nullptr;
    std::mutex mutex_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;  // the worker thread's only
    std::thread thread_;
};

}  // namespace tov::platform
