// Polling helpers: wait for a condition with a generous deadline, never a fixed sleep.
#pragma once

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace tov::testing {

inline bool wait_for(const std::function<bool()>& condition,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

inline int run_command(const std::string& command) { return std::system(command.c_str()); }

}  // namespace tov::testing
