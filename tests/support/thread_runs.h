// How often the other threads of this process were put on a CPU: the scheduler's count
// of each thread's runs (/proc/self/task/*/schedstat), the calling thread left out. An
// idle thread that sleeps until it has work adds nothing to it.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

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

// The same count for another process and every process it started (a program and its web
// processes), per thread: a thread that starts or ends between two readings is then left
// out of their difference instead of skewing it.
inline std::map<long, std::uint64_t> runs_of_process_tree(long root) {
    std::map<long, std::uint64_t> runs;
    std::vector<long> processes{root};
    for (std::size_t i = 0; i < processes.size(); ++i) {
        const std::string dir = "/proc/" + std::to_string(processes[i]);
        std::ifstream children(dir + "/task/" + std::to_string(processes[i]) + "/children");
        for (long child = 0; children >> child;) processes.push_back(child);
        std::error_code ec;
        for (const auto& task : std::filesystem::directory_iterator(dir + "/task", ec)) {
            std::ifstream stat(task.path() / "schedstat");
            std::uint64_t on_cpu = 0, waiting = 0, count = 0;
            if (stat >> on_cpu >> waiting >> count) runs[std::stol(task.path().filename().string())] = count;
        }
    }
    return runs;
}

// Runs between two readings of the same tree, over the threads present in both.
inline std::uint64_t runs_between(const std::map<long, std::uint64_t>& before,
                                  const std::map<long, std::uint64_t>& after) {
    std::uint64_t runs = 0;
    for (const auto& [thread, count] : after) {
        auto then = before.find(thread);
        if (then != before.end() && count >= then->second) runs += count - then->second;
    }
    return runs;
}

}  // namespace tov::testing
