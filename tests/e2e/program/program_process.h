// The real program as a child process with a home folder of its own, and the X
// clients the tests use beside it (xdotool, xclip).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace tov::e2e {

class ProgramProcess {
public:
    // A fresh home folder below the session's; files may be placed before start().
    ProgramProcess();
    ~ProgramProcess();  // kills a program still running

    std::filesystem::path home;
    std::filesystem::path data_folder() const;      // $XDG_DATA_HOME/com.drov.tovarine
    std::filesystem::path autostart_entry() const;  // $XDG_CONFIG_HOME/autostart/...
    std::filesystem::path log_file() const;

    void start();
    // The exit status once the program ended within the wait, else nothing.
    std::optional<int> wait_for_exit(std::chrono::milliseconds wait);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a shell command line; its standard output.
std::string command_output(const std::string& command_line);

// Polls until the condition holds or the deadline passes; answers whether it held.
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds deadline = std::chrono::milliseconds(20000));

std::optional<std::string> file_text(const std::filesystem::path& path);

// Starts the program again for the same home folder, as a desktop shortcut bound to the
// command does, and waits for that later start to end: its exit status, or nothing.
std::optional<int> start_again(const ProgramProcess& first, std::chrono::milliseconds wait);

// Whether the program's "history.json" holds an entry with exactly this text.
bool stored_history_has(const ProgramProcess& program, const std::string& text);

// The program takes toggles (shortcut, tray click, later start) at most once every 500 ms:
// the time still to wait before the next toggle so that it comes at least 700 ms after
// the one before, nothing when that is past already. mark_toggle() notes a toggle just sent.
std::chrono::milliseconds wait_before_toggle();
void mark_toggle();
void space_toggle();  // sleeps for wait_before_toggle()

// Whether a mapped window of the program has exactly this title.
bool window_visible(pid_t pid, const std::string& title);

}  // namespace tov::e2e
