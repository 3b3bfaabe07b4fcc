/*
 * Runs a helper program as a child process with a pipe to its standard input and one from its
 * standard output. Text read from the child gathers in pending_, from which wait_for takes whole
 * lines, while drop_pending empties both that buffer and the pipe. A descriptor of -1 means there
 * is no child to talk to, and send and wait_for then fail at once.
 */
#include "support/line_helper.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tov::e2e {

LineHelper::LineHelper(std::vector<std::string> argv) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        // Without closing in[1] here the child would hold its own input open and never see it end.
        close(in[0]), close(in[1]), close(out[0]), close(out[1]);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execv(args[0], args.data());
        // _exit, so that the child of a failed execv does not run the test program's exit
        // handlers.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
}

LineHelper::~LineHelper() {
    if (to_ >= 0) close(to_);
    if (from_ >= 0) close(from_);
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

bool LineHelper::send(const std::string& line) {
    const std::string text = line + "\n";
    return to_ >= 0 && write(to_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void LineHelper::drop_pending() {
    pending_.clear();
    for (;;) {
        pollfd p{from_, POLLIN, 0};
        if (from_ < 0 || poll(&p, 1, 0) <= 0) return;
        char buffer[4096];
        if (read(from_, buffer, sizeof buffer) <= 0) return;
    }
}

std::optional<std::string> LineHelper::wait_for(const std::string& prefix, std::chrono::milliseconds wait) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        for (std::size_t nl; (nl = pending_.find('\n')) != std::string::npos;) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            // Lines before the match are gone for good, so waits must follow the order of the
            // output.
            if (line.rfind(prefix, 0) == 0) return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0 || from_ < 0) return std::nullopt;
        pollfd p{from_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        char buffer[4096];
        ssize_t n = read(from_, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace tov::e2e
