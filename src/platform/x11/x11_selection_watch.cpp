#include "platform/x11/x11_selection_watch.h"

#include <X11/extensions/Xfixes.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <thread>

#include "platform/x11/x11_errors.h"

namespace tov::platform {

X11SelectionWatch::X11SelectionWatch() : ended_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

X11SelectionWatch::~X11SelectionWatch() {
    if (display_) close_own_display(display_);
    if (ended_fd_ >= 0) close(ended_fd_);
}

void X11SelectionWatch::end_waits() {
    if (ended_fd_ < 0) return;
    std::uint64_t one = 1;
    // A full counter is readable already: nothing to do then.
    [[maybe_unused]] auto n = write(ended_fd_, &one, sizeof one);
}

bool X11SelectionWatch::open_locked() {
    if (display_) return true;
    // One attempt: a display that is not there now is not retried at every pass.
    if (tried_) return false;
    tried_ = true;
    Display* d = open_own_display();
    if (!d) return false;
    int error_base = 0;
    if (!XFixesQueryExtension(d, &event_base_, &error_base)) {
        close_own_display(d);
        return false;
    }
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), XInternAtom(d, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XSync(d, False);
    display_ = d;
    return true;
}

void X11SelectionWatch::take_events_locked() {
    // Each pass and each read asks for the count: when nothing has arrived (one poll of
    // the socket says so), Xlib is not asked to read at all.
    pollfd p{ConnectionNumber(display_), POLLIN, 0};
    if (XEventsQueued(display_, QueuedAlready) == 0 && poll(&p, 1, 0) == 0) return;
    // XPending reads what the server sent without a round trip.
    while (XPending(display_) > 0) {
        XEvent ev;
        XNextEvent(display_, &ev);
        if (ev.type == event_base_ + XFixesSelectionNotify) ++changes_;
    }
}

std::optional<std::uint64_t> X11SelectionWatch::changes() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_locked()) return std::nullopt;
    take_events_locked();
    return changes_;
}

void X11SelectionWatch::wait(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    auto left_ms = [&] {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        return static_cast<int>(left.count());
    };
    bool first = true;
    for (;;) {
        int fd = -1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!open_locked()) break;
            take_events_locked();
            // Without a count to compare with, the count now is the one to move past.
            if (first && !seen) seen = changes_;
            first = false;
            if (changes_ != *seen) return;
            fd = ConnectionNumber(display_);
        }
        const int left = left_ms();
        if (left <= 0) return;
        pollfd p[2] = {{fd, POLLIN, 0}, {ended_fd_, POLLIN, 0}};
        const int n = poll(p, ended_fd_ >= 0 ? 2 : 1, left + 1);
        // Nothing arrived in the time: no need to look again.
        if (n == 0) return;
        if (n > 0 && (p[1].revents & POLLIN)) return;
    }
    // No notices to wait for: a sleep that a stop still ends.
    if (ended_fd_ < 0) {
        std::this_thread::sleep_until(deadline);
        return;
    }
    pollfd p{ended_fd_, POLLIN, 0};
    if (const int left = left_ms(); left > 0) poll(&p, 1, left + 1);
}

}  // namespace tov::platform
