// The web engine as the program runs it: its memory-pressure watch, which would read the
// system's memory figures every few seconds and have each web process read its own memory
// map every 30 s for as long as the program runs, is off, and the pages work without it;
// its script engine collects without a crowd of marking helper threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> thread_names(pid_t pid) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string name = file_text(task.path() / "comm").value_or("");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        names.push_back(name);
    }
    return names;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> children;
    std::istringstream list(file_text("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                                      "/children")
                                .value_or(""));
    for (pid_t child; list >> child;) children.push_back(child);
    return children;
}

std::string name_of(pid_t pid) {
    std::string name = file_text("/proc/" + std::to_string(pid) + "/comm").value_or("");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

// The variables a process was started with, one "NAME=value" each.
std::vector<std::string> environment_of(pid_t pid) {
    std::vector<std::string> out;
    std::istringstream all(file_text("/proc/" + std::to_string(pid) + "/environ").value_or(""));
    for (std::string entry; std::getline(all, entry, '\0');) out.push_back(entry);
    return out;
}

TEST(WebEngine, RunsWithoutItsMemoryPressureWatchAndThePagesStillShow) {
    ProgramProcess program;
    // Some thousand entries: reading them leaves the page's script engine a collection to make.
    std::filesystem::create_directories(program.data_folder());
    {
        std::ofstream history(program.data_folder() / "history.json");
        history << '[';
        for (int i = 0; i < 5000; ++i)
            history << (i ? "," : "") << "{\"id\":" << i << ",\"text\":\"entry " << i << ' ' << std::string(180, 'x')
                    << "\",\"pinned\":false,\"created_at\":" << 1700000000 + i << ",\"tags\":[]}";
        history << ']';
    }
    program.start();
    pid_t web = 0;
    ASSERT_TRUE(wait_until(
        [&] {
            for (pid_t child : children_of(program.pid()))
                if (name_of(child).rfind("WebKitWebProces", 0) == 0) web = child;
            return web != 0;
        },
        60s));
    // The history window shows its page on the shortcut, once set-up has registered it
    // (it says there is no tray after that).
    ASSERT_TRUE(wait_until(
        [&] { return file_text(program.log_file()).value_or("").find("no system tray") != std::string::npos; }, 60s))
        << file_text(program.log_file()).value_or("");
    command_output("xdotool key --clearmodifiers ctrl+shift+v");
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); }, 60s))
        << file_text(program.log_file()).value_or("");

    // The watch is a thread of the program's own process, started with the engine.
    for (const std::string& name : thread_names(program.pid())) EXPECT_NE(name, "PressureMonitor");
    // The web process takes the switch from the program, and with it leaves its own
    // periodic memory reading off.
    std::vector<std::string> environment = environment_of(web);
    EXPECT_NE(std::find(environment.begin(), environment.end(), "WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR=1"),
              environment.end());

    // The collection that follows the history's read runs on the engine's collector thread
    // without the marking helpers (each lives only a few seconds, so the threads are read
    // often). Bounded: a collection comes within seconds of the show.
    bool collected = false;
    std::vector<std::string> helpers;
    const auto until = std::chrono::steady_clock::now() + 40s;
    auto after_collection = until;
    while (std::chrono::steady_clock::now() < std::min(until, after_collection)) {
        for (const std::string& name : thread_names(web)) {
            if (name == "HeapHelper") helpers.push_back(name);
            if (name.find("ollector Thread") != std::string::npos && !collected) {
                collected = true;
                after_collection = std::chrono::steady_clock::now() + 3s;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(collected) << "no collection was seen";
    EXPECT_TRUE(helpers.empty()) << helpers.size() << " readings found marking helper threads";
}

}  // namespace
}  // namespace tov::e2e
