/*
 * Takes the milliseconds from the clock's own source when one is set, else from the system clock,
 * and derives the seconds from them, so both share one clamp at 0.
 */
#include "core/clock.h"

#include <chrono>

namespace tov {
namespace {

std::int64_t system_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

std::uint64_t unix_now_millis(const Clock& clock) {
    ClockSource source = clock.source.load();
    std::int64_t ms = source ? source() : system_millis();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t unix_now_secs(const Clock& clock) { return unix_now_millis(clock) / 1000; }

}  // namespace tov
