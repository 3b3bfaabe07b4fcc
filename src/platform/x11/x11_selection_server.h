// Owns a selection (CLIPBOARD, or the one named) for the program and serves it from a
// thread with its own connection and window, until another application takes it. It
// answers TARGETS, TIMESTAMP and MULTIPLE, sends large answers with the INCR protocol, and
// does not depend on any main loop. Where no other program does, it also holds
// CLIPBOARD_MANAGER: an application that ends hands its clipboard over (SAVE_TARGETS),
// which is then served from here.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clipboard/clipboard_offers.h"

namespace tov::platform {

class X11SelectionServer {
public:
    explicit X11SelectionServer(std::string selection = "CLIPBOARD");
    ~X11SelectionServer();
    X11SelectionServer(const X11SelectionServer&) = delete;
    X11SelectionServer& operator=(const X11SelectionServer&) = delete;

    // Takes the selection with these offers. False when there is no display or the
    // ownership was not granted.
    bool own(std::vector<SelectionOffer> offers);
    // Takes CLIPBOARD_MANAGER when no other program holds it; false when another one
    // does (it is left alone, also later) or there is no display.
    bool take_manager_selection();

    // The window that owns the selection for us; 0 before the first write.
    unsigned long window();

private:
    struct Loop;
    void run();
    // Runs `job` on the serving thread and gives its answer; one job at a time.
    bool run_in_loop(std::function<bool(Loop&)> job);

    const std::string selection_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::unique_ptr<Loop> loop_;
    std::thread thread_;
    int wake_[2] = {-1, -1};
    bool started_ = false;
    bool stop_ = false;
    bool ready_ = false;
    bool display_ok_ = false;
    // One request at a time: the caller waits for its answer, others for the caller.
    bool busy_ = false;
    std::function<bool(Loop&)> request_;
    std::uint64_t request_serial_ = 0;
    std::uint64_t answered_serial_ = 0;
    bool answer_ = false;
    unsigned long window_ = 0;
};

}  // namespace tov::platform
