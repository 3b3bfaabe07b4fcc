// xclip as the other application of the clipboard benchmarks: started without a copy
// of the benchmark's large heap (fork would make the watcher pay for copy-on-write
// faults that no real copy causes), and ended at the end of the run.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace tov::bench {

// xclip serving the file's bytes under `target` (its default type when empty).
inline pid_t start_xclip(const std::string& file, const std::string& target = "") {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd = 0; fd <= 2; ++fd) posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", O_RDWR, 0);
    std::vector<std::string> args{"xclip", "-quiet", "-selection", "clipboard"};
    if (!target.empty()) args.insert(args.end(), {"-t", target});
    args.insert(args.end(), {"-i", file});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, "xclip", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

inline void stop_children(const std::vector<pid_t>& children) {
    for (pid_t pid : children) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace tov::bench
