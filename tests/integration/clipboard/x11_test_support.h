// Helpers of the X11 clipboard tests: child processes (xclip, the test window), their
// output, and polling with deadlines.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tov::testing {

// The usual limit for every wait in this header. It bounds failures only: a wait ends as soon as
// its condition holds or its line arrives, so a generous value costs a passing test nothing.
inline constexpr auto kDeadline = std::chrono::seconds(10);

// The condition is tested before the clock, so it runs at least once even with a deadline of zero,
// and once more after the last sleep. A call can therefore overrun its deadline by one 20 ms sleep
// and the time the condition itself takes.
inline bool poll_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kDeadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A child process; killed and reaped when the object goes.
struct Child {
    pid_t pid = -1;
    int out = -1;  // its standard output, when captured
    // Output read from the pipe but not yet handed out as a line. One read may bring several lines
    // or half of one, so the rest waits here for the next read_line.
    std::string pending;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // The source must lose both numbers, or its destructor would kill the process and close the
    // pipe that the new object now owns.
    Child(Child&& o) noexcept : pid(o.pid), out(o.out), pending(std::move(o.pending)) { o.pid = -1, o.out = -1; }
    ~Child() { stop(); }

    // Blocks until the child has really ended. Both numbers are reset, so a second call, or the
    // destructor after it, does nothing.
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        if (out >= 0) {
            close(out);
            out = -1;
        }
    }

    // Waits for a whole line of output; nothing when none came before the deadline.
    std::optional<std::string> read_line(std::chrono::milliseconds deadline = kDeadline) {
        auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            // Buffered lines go first, so a line that has already arrived is returned even when
            // the time is up or the pipe is gone.
            auto nl = pending.find('\n');
            if (nl != std::string::npos) {
                std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || out < 0) return std::nullopt;
            pollfd p{out, POLLIN, 0};
            if (poll(&p, 1, int(left.count())) <= 0) continue;
            char buf[4096];
            ssize_t n = read(out, buf, sizeof buf);
            // At the end of output an unfinished last line stays in pending and is not returned.
            if (n <= 0) return std::nullopt;
            pending.append(buf, std::size_t(n));
        }
    }

    // Reads lines until one equals `want`.
    bool wait_for_line(const std::string& want) {
        // One deadline covers all the lines read. Lines before the wanted one are dropped, so
        // waits must follow the order in which the child prints.
        auto end = std::chrono::steady_clock::now() + kDeadline;
        while (std::chrono::steady_clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            auto line = read_line(left);
            if (!line) return false;
            if (*line == want) return true;
        }
        return false;
    }

    // Reads lines until each of `wanted` has come, in whatever order they come.
    bool wait_for_lines(std::vector<std::string> wanted) {
        auto end = std::chrono::steady_clock::now() + kDeadline;
        while (!wanted.empty() && std::chrono::steady_clock::now() < end) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            auto line = read_line(left);
            if (!line) return false;
            auto found = std::find(wanted.begin(), wanted.end(), *line);
            // Takes out one match per line: a text listed twice must also be printed twice.
            if (found != wanted.end()) wanted.erase(found);
        }
        return wanted.empty();
    }
};

inline Child spawn(const std::vector<std::string>& args, bool capture) {
    int fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe out of programs started later, which would otherwise hold its
    // write end open and delay the end of output. The copy that dup2 puts on descriptor 1 does not
    // carry the flag and survives exec.
    if (capture && pipe2(fds, O_CLOEXEC) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        if (capture) dup2(fds[1], 1);
        // xclip talks on both of its outputs; the tests read only what they capture.
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        if (!capture) dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        // Reached only when exec failed. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    Child c;
    c.pid = pid;
    if (capture) {
        // While the parent held this end open, reading would never see the end of output.
        close(fds[1]);
        c.out = fds[0];
    }
    return c;
}

// Runs a command to its end and gives its standard output.
inline std::string run_output(const std::vector<std::string>& args) {
    Child c = spawn(args, true);
    std::string all;
    auto end = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{c.out, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) continue;
        char buf[65536];
        ssize_t n = read(c.out, buf, sizeof buf);
        if (n <= 0) break;
        all.append(buf, std::size_t(n));
    }
    waitpid(c.pid, nullptr, 0);
    // Already reaped, so the destructor must not signal a number the system may have given to
    // another process.
    c.pid = -1;
    return all;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace tov::testing
