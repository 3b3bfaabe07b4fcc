/*
 * Runs the real program as a forked child in a home folder of its own and observes it from
 * outside, through its exit status, files, log and X command-line clients. A test constructs a
 * ProgramProcess, may place files or replace home, then calls start(); the paths are derived from
 * home at each call, so a replaced home moves them all. The toggle helpers share one time stamp:
 * space_toggle() goes before a toggle, mark_toggle() after it.
 */
#include "program_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

namespace tov::e2e {

ProgramProcess::ProgramProcess() {
    const char* session_home = std::getenv("HOME");
    std::string pattern = std::string(session_home ? session_home : "/tmp") + "/program-XXXXXX";
    home = mkdtemp(pattern.data());
    std::filesystem::create_directories(home / "Downloads");
}

ProgramProcess::~ProgramProcess() {
    // Guards against pid_ being -1, since kill(-1, ...) signals every process the user may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::filesystem::path ProgramProcess::data_folder() const { return home / ".local/share/com.drov.tovarine"; }
std::filesystem::path ProgramProcess::autostart_entry() const {
    return home / ".config/autostart/com.drov.tovarine.desktop";
}
std::filesystem::path ProgramProcess::log_file() const { return home / "program.log"; }

void ProgramProcess::start() {
    std::string log = log_file().string();
    pid_ = fork();
    if (pid_ == 0) {
        // Set in the child only, so the test's own environment stays as it was.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        // Both streams share one open file and its offset, so neither overwrites the other's
        // lines.
        if (out) dup2(fileno(stdout), STDERR_FILENO);
        execl(TOVARINE_BINARY, TOVARINE_BINARY, static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
}

std::optional<int> ProgramProcess::wait_for_exit(std::chrono::milliseconds wait) {
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (pid_ > 0) {
        int status = 0;
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            // A reaped pid may be reused, so it is forgotten here; the destructor then kills
            // nothing, and another call returns nothing at once.
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            // An end by signal counts as in a shell: SIGKILL (9) gives 137.
            return 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

std::string command_output(const std::string& command_line) {
    std::string out;
    FILE* pipe = popen(command_line.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    return out;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (true) {
        // Checked before the deadline, so the condition runs at least once.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

std::optional<std::string> file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::optional<int> start_again(const ProgramProcess& first, std::chrono::milliseconds wait) {
    ProgramProcess again;
    again.home = first.home;
    again.start();
    // A start still running after the wait is killed by the destructor on return.
    return again.wait_for_exit(wait);
}

bool stored_history_has(const ProgramProcess& program, const std::string& text) {
    auto content = file_text(program.data_folder() / "history.json");
    if (!content) return false;
    // Parses without exceptions: a half-written file gives a discarded value, which is no array,
    // so a polling caller just tries again.
    auto history = nlohmann::json::parse(*content, nullptr, false);
    if (!history.is_array()) return false;
    for (const auto& entry : history)
        if (entry.is_object() && entry.value("text", "") == text) return true;
    return false;
}

namespace {
std::chrono::steady_clock::time_point last_toggle;  // a test process toggles from one thread
}

std::chrono::milliseconds wait_before_toggle() {
    const auto ready = last_toggle + std::chrono::milliseconds(700);
    const auto now = std::chrono::steady_clock::now();
    // Rounded up so that the toggle never comes early: 499.2 ms left becomes 500 ms.
    return ready > now ? std::chrono::ceil<std::chrono::milliseconds>(ready - now) : std::chrono::milliseconds(0);
}

void mark_toggle() { last_toggle = std::chrono::steady_clock::now(); }

void space_toggle() { std::this_thread::sleep_for(wait_before_toggle()); }

bool window_visible(pid_t pid, const std::string& title) {
    // --onlyvisible lists mapped windows only; --all makes the process and the title
    // both count (otherwise either one matches); the title is matched whole.
    std::string ids = command_output("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " --name '^" +
                                     title + "$' 2>/dev/null");
    return !ids.empty();
}

}  // namespace tov::e2e
