/*
 * Presents two clipboards as one: a single count of changes and, for each read, the side whose
 * content is new. The choice is made in changes_locked, which compares both sides' counts with
 * those last seen and sets the flags the reads go by. The reads do not look at the counts
 * themselves, so a caller asks for the count, or waits for it to move, before it reads. The
 * follower threads only notify; the counts and flags are guarded by mutex_.
 */
#include "platform/wayland/clipboard_with_xwayland.h"

#include "core/named_thread.h"

namespace tov::platform {
namespace {

// A follower's wait before it looks again; a change or the end cuts it short.
constexpr auto kFollowWait = std::chrono::seconds(60);

}  // namespace

ClipboardWithXWayland::ClipboardWithXWayland(ports::Clipboard& wayland, ports::Clipboard& xwayland,
                                             std::function<bool()> x11_application_holds)
    : wayland_(wayland), xwayland_(xwayland), x11_application_holds_(std::move(x11_application_holds)) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The counts at the start are the baseline, so an X11 copy made earlier is not taken for a
        // new one.
        wayland_seen_ = wayland_.change_count().value_or(0);
        xwayland_seen_ = xwayland_.change_count().value_or(0);
    }
    wayland_follower_ = start_named_thread("tov-clip-wl", [this] { follow(wayland_); });
    xwayland_follower_ = start_named_thread("tov-clip-xwl", [this] { follow(xwayland_); });
}

ClipboardWithXWayland::~ClipboardWithXWayland() {
    // Must come before the joins: it sets ended_ and ends the waits on both sides, or a follower
    // could sleep on for up to kFollowWait.
    end_waits();
    wayland_follower_.join();
    xwayland_follower_.join();
}

void ClipboardWithXWayland::follow(ports::Clipboard& side) {
    std::optional<std::uint64_t> seen = side.change_count();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (ended_) return;
        }
        // Waits without mutex_, which the other methods need meanwhile; a plain timeout finds the
        // same count and goes round again.
        side.wait_for_change(seen, kFollowWait);
        const std::optional<std::uint64_t> now = side.change_count();
        if (now == seen) continue;
        seen = now;
        // Taken and let go, so that the watcher's wait looks at the count again.
        { std::lock_guard<std::mutex> lock(mutex_); }
        changed_.notify_all();
    }
}

// Adds the Wayland count and the X11 copies counted here. With Wayland at 5, XWayland at 3 and no
// X11 copies the result is 5; an X11 application's copy moves XWayland to 4 and the result to 6;
// the compositor taking over moves XWayland to 5, and the result stays 6 with passed_back_ set. A
// side that gives no count keeps its last one. When both sides moved, the Wayland branch wins and
// the X11 move is absorbed.
std::uint64_t ClipboardWithXWayland::changes_locked() {
    const std::uint64_t wayland = wayland_.change_count().value_or(wayland_seen_);
    const std::uint64_t xwayland = xwayland_.change_count().value_or(xwayland_seen_);
    if (wayland != wayland_seen_) {
        // A copy of a Wayland application, the program's own write, or an X11 copy the
        // compositor passed on: the compositor's clipboard holds it.
        reading_xwayland_ = false;
        passed_back_ = false;
    } else if (xwayland != xwayland_seen_) {
        // Called with mutex_ held, so the callback must not call back into this object.
        if (x11_application_holds_()) {
            ++x11_copies_;
            reading_xwayland_ = true;
            passed_back_ = false;
        } else if (reading_xwayland_) {
            // The compositor put the Wayland side's copy, seen at its own change, in
            // place of the X11 copy (an X11 window took the focus): nothing new.
            reading_xwayland_ = false;
            passed_back_ = true;
        }
    }
    wayland_seen_ = wayland;
    xwayland_seen_ = xwayland;
    return wayland + x11_copies_;
}

ports::Clipboard& ClipboardWithXWayland::reading_side() {
    std::lock_guard<std::mutex> lock(mutex_);
    return reading_xwayland_ ? xwayland_ : wayland_;
}

std::optional<std::uint64_t> ClipboardWithXWayland::change_count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return changes_locked();
}

void ClipboardWithXWayland::wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t from = seen ? *seen : changes_locked();
    // The predicate calls changes_locked, so waiting also moves the read flags on, and a count
    // that already differs from `seen` returns at once.
    changed_.wait_for(lock, limit, [&] { return ended_ || changes_locked() != from; });
}

void ClipboardWithXWayland::end_waits() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    changed_.notify_all();
    wayland_.end_waits();
    xwayland_.end_waits();
}

void ClipboardWithXWayland::begin_reads(std::chrono::steady_clock::time_point deadline) {
    wayland_.begin_reads(deadline);
    xwayland_.begin_reads(deadline);
}

ports::Clipboard* ClipboardWithXWayland::side_to_read() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (passed_back_) return nullptr;
    return reading_xwayland_ ? &xwayland_ : &wayland_;
}

bool ClipboardWithXWayland::last_read_unanswered() {
    ports::Clipboard* side = side_to_read();
    return side && side->last_read_unanswered();
}

bool ClipboardWithXWayland::held_by_other_application() {
    ports::Clipboard* side = side_to_read();
    return side && side->held_by_other_application();
}

std::optional<std::string> ClipboardWithXWayland::read_text() {
    ports::Clipboard* side = side_to_read();
    return side ? side->read_text() : std::nullopt;
}

std::vector<std::string> ClipboardWithXWayland::read_files() {
    ports::Clipboard* side = side_to_read();
    return side ? side->read_files() : std::vector<std::string>{};
}

std::optional<std::string> ClipboardWithXWayland::read_image_bmp() {
    ports::Clipboard* side = side_to_read();
    return side ? side->read_image_bmp() : std::nullopt;
}

std::optional<std::string> ClipboardWithXWayland::read_image_encoded() {
    ports::Clipboard* side = side_to_read();
    return side ? side->read_image_encoded() : std::nullopt;
}

bool ClipboardWithXWayland::has_secret_hint() {
    ports::Clipboard* side = side_to_read();
    return side && side->has_secret_hint();
}

bool ClipboardWithXWayland::convert_image_to_bmp(std::string_view encoded,
                                                 const std::function<bool(std::string_view)>& sink) {
    return wayland_.convert_image_to_bmp(encoded, sink);
}

std::optional<std::string> ClipboardWithXWayland::content_identity() {
    // Takes reading_side, not side_to_read, so an identity is still asked for while passed_back_
    // makes the reads return nothing.
    ports::Clipboard& side = reading_side();
    std::optional<std::string> identity = side.content_identity();
    if (!identity) return std::nullopt;
    // The prefix keeps equal identities from the two sides apart: "7" becomes "xwayland 7" or
    // "wayland 7".
    return (&side == &xwayland_ ? "xwayland " : "wayland ") + *identity;
}

Outcome ClipboardWithXWayland::write_text(const std::string& text) { return wayland_.write_text(text); }
Outcome ClipboardWithXWayland::write_files(const std::vector<std::string>& paths) {
    return wayland_.write_files(paths);
}
Outcome ClipboardWithXWayland::write_image_bmp(std::string_view bmp) { return wayland_.write_image_bmp(bmp); }

}  // namespace tov::platform
