// The wall clock that stamps entries, backups, exports and audit lines. A test sets the
// source of its own run's clock; a clock before the epoch is passed as a negative value
// and reads as 0.
#pragma once

#include <atomic>
#include <cstdint>

namespace tov {

// Milliseconds since the epoch.
using ClockSource = std::int64_t (*)();

struct Clock {
    std::atomic<ClockSource> source{nullptr};  // nullptr: the system clock
};

std::uint64_t unix_now_millis(const Clock& clock);
std::uint64_t unix_now_secs(const Clock& clock);

}  // namespace tov
