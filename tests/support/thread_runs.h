// How often the other threads of this process were put on a CPU: the scheduler's count
// of each thread's runs (/proc/self/task/*/schedstat), the calling thread left out. An
// idle thread that sleeps until it has work adds nothing to it.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace tov::testing {

// ThreadSanitizer's own background thread wakes every 100 ms in every process it runs,
// so wake counts mean nothing in that build.
#if defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerThreadWakes = true;
#else
inline constexpr bool kSanitizerThreadWakes = false;
#endif

inline std::uint64_t runs_of_other_threads() {
    const std::string self = std::to_string(static_cast<long>(syscall(SYS_gettid)));
    std::uint64_t runs = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        if (task.path().filename() == self) continue;
        std::ifstream stat(task.path() / "schedstat");
        std::uint64_t on_cpu = 0, waiting = 0, count = 0;
        if (stat >> on_cpu >> waiting >> count) runs += count;
    }
    return runs;
}

}  // namespace tov::testing
