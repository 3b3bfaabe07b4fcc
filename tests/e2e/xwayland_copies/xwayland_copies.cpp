#include "xwayland_copies.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "program_process.h"
#include "support/line_helper.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

// The stored entries' texts, the newest first.
std::vector<std::string> stored_texts(const ProgramProcess& program) {
    auto history = nlohmann::json::parse(file_text(program.data_folder() / "history.json").value_or("[]"), nullptr,
                                         false);
    std::vector<std::pair<std::uint64_t, std::string>> entries;
    if (history.is_array())
        for (const auto& entry : history)
            if (entry.is_object()) entries.emplace_back(entry.value("id", std::uint64_t{0}), entry.value("text", ""));
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> out;
    for (auto& entry : entries) out.push_back(std::move(entry.second));
    return out;
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& text : texts) out += "[" + text + "] ";
    return out;
}

// Waits until the history is exactly `expected`, and then that it stays so for a while
// (a copy recorded twice, or one that comes back, comes within that time).
void expect_history(const ProgramProcess& program, const std::vector<std::string>& expected) {
    EXPECT_TRUE(wait_until([&] { return stored_texts(program) == expected; }, 10s))
        << "expected " << joined(expected) << "\nstored " << joined(stored_texts(program)) << "\n"
        << log_of(program);
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(joined(stored_texts(program)), joined(expected)) << log_of(program);
}

}  // namespace

void check_copies_beside_a_wayland_window(const char* wayland_window) {
    // What an earlier test left on the clipboard would be recorded at start.
    ASSERT_EQ(std::system("wl-copy --clear"), 0);
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);
    ASSERT_NE(log_of(program).find("and XWayland's for X11 applications"), std::string::npos) << log_of(program);

    LineHelper window({wayland_window});
    ASSERT_TRUE(window.wait_for("focus-in", 20s)) << "the Wayland window did not get the focus";
    std::vector<std::string> expected;
    // xclip stays in the background, serving its copy until the next one takes the
    // clipboard; the Wayland window keeps the focus throughout.
    for (int i = 1; i <= 5; ++i) {
        const std::string text = "copied by xclip " + std::to_string(i);
        ASSERT_EQ(std::system(("printf %s '" + text + "' | xclip -selection clipboard").c_str()), 0);
        expected.insert(expected.begin(), text);
        ASSERT_TRUE(wait_until([&] { return stored_history_has(program, text); }, 10s))
            << text << " was not recorded\n"
            << log_of(program);
    }
    expect_history(program, expected);

    const std::string wayland_copy = "copied by wl-copy";
    ASSERT_EQ(std::system(("wl-copy -- '" + wayland_copy + "'").c_str()), 0);
    expected.insert(expected.begin(), wayland_copy);
    expect_history(program, expected);
    const std::string x11_again = "copied by xclip after wl-copy";
    ASSERT_EQ(std::system(("printf %s '" + x11_again + "' | xclip -selection clipboard").c_str()), 0);
    expected.insert(expected.begin(), x11_again);
    expect_history(program, expected);

    // The history window, shown by a later start, has the X input focus: Up to the newest
    // entry, Down to the one below, Enter puts that one on the clipboard. Neither it
    // nor the xclip copy it replaced comes back as a new copy.
    std::optional<int> status = start_again(program, 20s);
    ASSERT_TRUE(status) << "the later start keeps running";
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    ASSERT_TRUE(wait_until(
        [&] { return command_output("xdotool getwindowfocus getwindowname 2>/dev/null") == "Tovarine\n"; }))
        << "the history window did not get the X input focus";
    std::this_thread::sleep_for(1000ms);
    for (const std::string& key : {"--repeat " + std::to_string(expected.size()) + " Up", std::string("Down"),
                                   std::string("Return")}) {
        command_output("xdotool key --clearmodifiers " + key);
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    EXPECT_TRUE(wait_until([&] { return command_output("wl-paste --no-newline 2>/dev/null") == wayland_copy; }, 10s))
        << "the chosen entry is not on the clipboard; it holds " << command_output("wl-paste --no-newline 2>&1");
    expect_history(program, expected);
}

}  // namespace tov::e2e
