// The rounds of the Wayland desktops' figures: the time of one round, its fine-grained
// wait, and the median and worst of all.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace tov::bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline void report(const char* name, std::vector<double> ms) {
    if (ms.empty()) {
        std::printf("%-52s no rounds completed\n", name);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %7.1f ms  worst %7.1f ms  (%zu rounds)\n", name, ms[ms.size() / 2], ms.back(),
                ms.size());
}

// Polls every 2 ms (the tests' wait polls every 100 ms, too coarse for a figure).
inline bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return condition();
}

}  // namespace tov::bench
