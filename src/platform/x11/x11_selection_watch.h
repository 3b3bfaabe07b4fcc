// Notices of new CLIPBOARD owners from the X server (the XFixes extension), on a
// connection of their own. The watcher asks it whether anything changed instead of
// asking the owner, and waits on it so that a copy is seen the moment it happens.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace tov::platform {

class X11SelectionWatch {
public:
    X11SelectionWatch();
    ~X11SelectionWatch();
    X11SelectionWatch(const X11SelectionWatch&) = delete;
    X11SelectionWatch& operator=(const X11SelectionWatch&) = delete;

    // How many times the clipboard got an owner (a new one, or the same one again) or
    // lost it since the connection opened; it makes no request to the server. Nothing
    // when there is no display or the server lacks XFixes.
    std::optional<std::uint64_t> changes();
    // Returns when `changes()` differs from `seen` (when nothing is given: from what it
    // is now) or after `limit`, whichever is first.
    void wait(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit);
    // Ends the wait under way and makes every later one return at once.
    void end_waits();

private:
    bool open_locked();
    void take_events_locked();

    std::mutex mutex_;
    bool tried_ = false;
    Display* display_ = nullptr;
    int event_base_ = 0;
    std::uint64_t changes_ = 0;
    // Readable once end_waits was called; never read, so it stays readable.
    int ended_fd_ = -1;
};

}  // namespace tov::platform
