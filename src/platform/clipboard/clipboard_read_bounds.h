// The bounds one read of the clipboard keeps to, shared by the X11 and the Wayland
// clipboards: a read begun within the watcher's pass asks the owner nothing after the
// pass's deadline and nothing once the clipboard changed since the pass began; any read
// gives one request kMaxTransferTime at most; an owner that left a request unanswered
// is asked nothing more in the same read.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace tov::platform {

struct ClipboardReadBounds {
    std::optional<std::chrono::steady_clock::time_point> pass_deadline;
    std::optional<std::uint64_t> pass_changes;
    std::optional<std::chrono::steady_clock::time_point> read_deadline;
    std::optional<std::uint64_t> read_changes;
    bool unanswered = false;

    void begin_pass(std::chrono::steady_clock::time_point deadline, std::optional<std::uint64_t> changes);
    // Every read begins here.
    void start_read();
    // The time the next request may take; nothing when it may not be made: past the
    // deadline, after an unanswered one, or with the clipboard changed (`changes` is
    // its count now).
    std::optional<std::chrono::milliseconds> next_request_time(std::optional<std::uint64_t> changes) const;
};

}  // namespace tov::platform
