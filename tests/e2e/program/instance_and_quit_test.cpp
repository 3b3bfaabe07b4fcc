// One instance per data folder, Quit with a save under way, and the tray item's
// Activate, each on the real program.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "program_process.h"
#include "status_notifier_host.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

// Every file below the folder with its size and modification time, but for the web
// engine's own store: the running instance's engine fills it on a schedule of its own
// (its storage salt a few seconds after start, shown or not).
std::map<std::string, std::pair<std::uintmax_t, long long>> folder_snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, long long>> out;
    for (auto it = std::filesystem::recursive_directory_iterator(folder); it != std::filesystem::recursive_directory_iterator(); ++it) {
        const auto& e = *it;
        if (e.path() == folder / "webview") {
            it.disable_recursion_pending();
            continue;
        }
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        out[e.path().string()] = {static_cast<std::uintmax_t>(st.st_size),
                                  static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return out;
}

long long modified_at(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool history_holds(const ProgramProcess& program, const std::string& text) {
    auto content = file_text(program.data_folder() / "history.json");
    if (!content) return false;
    auto history = nlohmann::json::parse(*content, nullptr, false);
    if (!history.is_array()) return false;
    for (const auto& entry : history)
        if (entry.value("text", "") == text) return true;
    return false;
}

void start_and_wait_for_tray(ProgramProcess& program, StatusNotifierHost& panel,
                             std::chrono::milliseconds deadline = 20s) {
    program.start();
    ASSERT_TRUE(wait_until([&] { return panel.registered_item().has_value() && panel.menu_entries().size() == 3; },
                           deadline))
        << log_of(program);
}

void quit(ProgramProcess& program, StatusNotifierHost& panel) {
    std::string error;
    ASSERT_TRUE(panel.click_menu_entry("Quit", &error, /*wait_for_reply=*/false)) << error;
    std::optional<int> status = program.wait_for_exit(20s);
    ASSERT_TRUE(status) << "still running after Quit";
    EXPECT_EQ(*status, 0) << log_of(program);
}

// A history of `entries` long texts and a limit that keeps them, so that each save of
// history.json takes a while.
void place_large_history(const ProgramProcess& program, int entries) {
    std::filesystem::create_directories(program.data_folder());
    nlohmann::json history = nlohmann::json::array();
    const std::string filler(200, 'x');
    for (int i = 0; i < entries; ++i)
        history.push_back({{"id", i}, {"text", filler + std::to_string(i)}, {"pinned", false},
                           {"created_at", 1700000000}, {"tags", nlohmann::json::array()}});
    std::ofstream(program.data_folder() / "history.json") << history.dump();
    std::ofstream(program.data_folder() / "app_settings.json") << R"({"max_history":100000})";
}

// Copies a new text until the save it causes is seen under way (its temporary file is
// there); a save that was over before it was seen is tried again with the next copy.
// The text copied last, or nothing when no save was seen.
bool save_under_way(const ProgramProcess& program) {
    for (auto& e : std::filesystem::directory_iterator(program.data_folder()))
        if (e.path().filename().string().starts_with(".history.json.tmp-")) return true;
    return false;
}

// Waits until the program's saves are over: no save under way and the history file left
// as it is for a while.
bool saves_settled(const ProgramProcess& program) {
    return wait_until([&] {
        const auto before = modified_at(program.data_folder() / "history.json");
        std::this_thread::sleep_for(300ms);
        return !save_under_way(program) && modified_at(program.data_folder() / "history.json") == before;
    });
}

std::optional<std::string> copy_until_a_save_is_under_way(const ProgramProcess& program, const std::string& prefix) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A save of something recorded before (what another test left on the clipboard)
        // must not be taken for the save of this copy.
        saves_settled(program);
        const std::string copied = prefix + std::to_string(attempt);
        const auto saved_before = modified_at(program.data_folder() / "history.json");
        command_output("printf '" + copied + "' | xclip -selection clipboard >/dev/null 2>&1");
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            if (save_under_way(program)) return copied;
            if (modified_at(program.data_folder() / "history.json") != saved_before) break;
        }
    }
    return std::nullopt;
}

// The program ended normally with the copied text saved and no temporary left.
void expect_ended_with_save_finished(ProgramProcess& program, const std::string& copied) {
    std::optional<int> status = program.wait_for_exit(20s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 0) << log_of(program);
    EXPECT_TRUE(history_holds(program, copied)) << log_of(program);
    EXPECT_FALSE(save_under_way(program));
}

// A second start shows the first one's hidden window, a third hides it again.
TEST(OneInstance, ALaterStartTogglesTheFirstsWindowAndTouchesNoFile) {
    StatusNotifierHost panel;
    ASSERT_TRUE(panel.started());
    ProgramProcess first;
    start_and_wait_for_tray(first, panel);
    ASSERT_TRUE(wait_until([&] { return file_text(first.data_folder() / "autostart_initialized") == "1"; }));
    ASSERT_FALSE(window_visible(first.pid(), "Tovarine"));
    // The first start's own saves are over once its folder stays as it is for a while.
    auto before = folder_snapshot(first.data_folder());
    ASSERT_TRUE(wait_until([&] {
        std::this_thread::sleep_for(300ms);
        auto now = folder_snapshot(first.data_folder());
        const bool still = now == before;
        before = std::move(now);
        return still;
    }));

    ProgramProcess second;
    second.home = first.home;
    second.start();
    std::optional<int> status = second.wait_for_exit(20s);
    ASSERT_TRUE(status) << "the second start keeps running";
    EXPECT_EQ(*status, 0) << log_of(second);
    EXPECT_NE(log_of(second).find("already running for " + first.data_folder().string()), std::string::npos)
        << log_of(second);
    EXPECT_TRUE(wait_until([&] { return window_visible(first.pid(), "Tovarine"); })) << log_of(first);
    EXPECT_EQ(folder_snapshot(first.data_folder()), before);

    ProgramProcess again;
    again.home = first.home;
    again.start();
    status = again.wait_for_exit(20s);
    ASSERT_TRUE(status) << "the start that hides keeps running";
    EXPECT_EQ(*status, 0) << log_of(again);
    EXPECT_TRUE(wait_until([&] { return !window_visible(first.pid(), "Tovarine"); })) << log_of(first);
    EXPECT_EQ(folder_snapshot(first.data_folder()), before);

    // A first instance that cannot answer (stopped): the second says so and ends, again
    // touching no file.
    before = folder_snapshot(first.data_folder());
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
    ProgramProcess third;
    third.home = first.home;
    third.start();
    status = third.wait_for_exit(20s);
    ::kill(first.pid(), SIGCONT);
    ASSERT_TRUE(status) << "the third start keeps running";
    EXPECT_EQ(*status, 1) << log_of(third);
    EXPECT_NE(log_of(third).find("did not answer"), std::string::npos) << log_of(third);
    EXPECT_EQ(folder_snapshot(first.data_folder()), before);

    quit(first, panel);
}

// A large history makes the watcher's save take a while; Quit sent while its temporary
// file is being written still leaves the new entry in history.json.
TEST(Quit, ASaveUnderWayIsInTheFileAfterTheProgramEnds) {
    StatusNotifierHost panel;
    ASSERT_TRUE(panel.started());
    ProgramProcess program;
    place_large_history(program, 100000);
    // Loading the large history under the sanitizers takes a while.
    start_and_wait_for_tray(program, panel, 90s);
    std::optional<std::pair<std::string, int>> quit_entry = panel.menu_entry_target("Quit");
    ASSERT_TRUE(quit_entry);

    // Copy, then wait for the save's temporary file and quit at once.
    std::optional<std::string> copied = copy_until_a_save_is_under_way(program, "copied right before Quit ");
    ASSERT_TRUE(copied) << "no save of history.json was seen";
    // Held still while Quit is sent, so Quit meets the write in the middle.
    ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
    std::string error;
    EXPECT_TRUE(panel.send_menu_click(*quit_entry, &error)) << error;
    std::this_thread::sleep_for(200ms);
    ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);
    expect_ended_with_save_finished(program, *copied);
}

// SIGTERM (log-out, `systemctl --user stop`, `kill`) ends the program as Quit does: a
// save under way when it arrives is finished and the program exits normally.
TEST(Quit, SigtermEndsTheProgramAsQuitDoes) {
    StatusNotifierHost panel;
    ASSERT_TRUE(panel.started());
    ProgramProcess program;
    place_large_history(program, 30000);
    start_and_wait_for_tray(program, panel, 60s);

    std::optional<std::string> copied = copy_until_a_save_is_under_way(program, "copied right before SIGTERM ");
    ASSERT_TRUE(copied) << "no save of history.json was seen";
    ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
    ASSERT_EQ(::kill(program.pid(), SIGTERM), 0);  // delivered once the program goes on
    ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);
    expect_ended_with_save_finished(program, *copied);
}

// A panel's left click reaches the item as Activate and toggles the history window.
TEST(TrayItem, ActivateTogglesTheHistoryWindow) {
    StatusNotifierHost panel;
    ASSERT_TRUE(panel.started());
    ProgramProcess program;
    start_and_wait_for_tray(program, panel);
    std::string error;
    ASSERT_TRUE(panel.activate_item(&error)) << error;
    mark_toggle();
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    space_toggle();
    ASSERT_TRUE(panel.activate_item(&error)) << error;
    ASSERT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    quit(program, panel);
}

// Neither a status-notifier host nor an XEmbed tray (openbox alone): one line says so.
TEST(TrayItem, WithoutAnyTrayTheProgramSaysSoOnce) {
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);
    const std::string line = "no system tray is running";
    ASSERT_TRUE(wait_until([&] { return log_of(program).find(line) != std::string::npos; })) << log_of(program);
    std::this_thread::sleep_for(1s);
    const std::string log = log_of(program);
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

}  // namespace
}  // namespace tov::e2e
