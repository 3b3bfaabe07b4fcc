/*
 * Keeps the limits of the watcher's pass apart from those of a single read: `begin_pass` stores
 * them, `start_read` copies them if they still apply, and `next_request_time` checks the copy
 * before each request.
 */
#include "platform/clipboard/clipboard_read_bounds.h"

#include <algorithm>

#include "core/capture_bounds.h"

namespace tov::platform {

void ClipboardReadBounds::begin_pass(std::chrono::steady_clock::time_point deadline,
                                     std::optional<std::uint64_t> changes) {
    pass_deadline = deadline;
    pass_changes = changes;
}

void ClipboardReadBounds::start_read() {
    unanswered = false;
    read_deadline.reset();
    read_changes.reset();
    // A read begun after the deadline is not part of the pass and runs without its limits.
    if (pass_deadline && std::chrono::steady_clock::now() < *pass_deadline) {
        read_deadline = pass_deadline;
        read_changes = pass_changes;
    }
}

std::optional<std::chrono::milliseconds> ClipboardReadBounds::next_request_time(
    std::optional<std::uint64_t> changes) const {
    if (unanswered) return std::nullopt;
    if (read_changes && changes != read_changes) return std::nullopt;
    std::chrono::milliseconds total = kMaxTransferTime;
    if (read_deadline) {
        // The cast drops fractions, so less than a millisecond left counts as none.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*read_deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        total = std::min(total, left);
    }
    return total;
}

}  // namespace tov::platform
