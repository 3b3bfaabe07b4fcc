// The real program on headless sway: what it says about paste and focus, an entry chosen
// with Enter pasted into a Wayland-native GTK window through the virtual keyboard, under
// US and under a layout that has "v" on another key, the same into a Wayland-native
// terminal with its own paste key, and an excluded Wayland application's copy left out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/line_helper.h"
#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

void start_and_wait_for_setup(ProgramProcess& program) {
    program.start();
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);
}

// The history window shown by a later start, with the X input focus; Up as many times
// as there are entries (the top of the list is the newest, whatever was selected before)
// and Enter, typed into it through XTest, choose the newest entry.
void choose_newest_entry(const ProgramProcess& program, int entries) {
    std::optional<int> status = start_again(program, 20s);
    ASSERT_TRUE(status) << "the later start keeps running";
    ASSERT_EQ(*status, 0);
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    ASSERT_TRUE(wait_until(
        [&] { return command_output("xdotool getwindowfocus getwindowname 2>/dev/null") == "Tovarine\n"; }));
    std::this_thread::sleep_for(1000ms);
    for (const std::string& key : {"--repeat " + std::to_string(entries) + " Up", std::string("Return")}) {
        command_output("xdotool key --clearmodifiers " + key);
        std::this_thread::sleep_for(300ms);
    }
    ASSERT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); })) << log_of(program);
}

// The entry to paste, copied by wl-copy: the newest in the history.
void copy_entry(const ProgramProcess& program, const std::string& text) {
    ASSERT_EQ(std::system(("wl-copy -- '" + text + "'").c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return stored_history_has(program, text); })) << log_of(program);
}

// The app id of the window sway gives the focus; empty when none has it.
std::string focused_app_id() {
    const nlohmann::json tree = nlohmann::json::parse(command_output("swaymsg -t get_tree"), nullptr, false);
    std::function<std::string(const nlohmann::json&)> find = [&](const nlohmann::json& node) -> std::string {
        if (node.value("focused", false)) return node.value("app_id", "");
        for (const char* list : {"nodes", "floating_nodes"})
            for (const nlohmann::json& child : node.value(list, nlohmann::json::array()))
                if (std::string id = find(child); !id.empty()) return id;
        return "";
    };
    return tree.is_object() ? find(tree) : "";
}

// Control bytes shown as ^V and the like, so that a failure shows what was typed.
std::string caret_notation(const std::string& bytes) {
    std::string shown;
    for (unsigned char c : bytes) {
        if (c < 0x20) shown += {'^', char(c + 0x40)};
        else shown += char(c);
    }
    return shown;
}

TEST(SwayPaste, EnterOnAnEntryPastesItIntoTheWaylandWindowThroughTheVirtualKeyboard) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    command_output("swaymsg 'input type:keyboard xkb_layout us' >/dev/null");
    ProgramProcess program;
    start_and_wait_for_setup(program);
    const std::string line =
        "tovarine: Wayland session (sway): windows through XWayland, clipboard through the compositor's data-control "
        "protocol (zwlr_data_control_manager_v1) and XWayland's for X11 applications, shortcut through XWayland only while an X11 window has the focus (bind a shortcut of the desktop to the command tovarine for the rest), "
        "paste through a virtual keyboard, focused application through sway's IPC and the compositor's list of "
        "windows";
    ASSERT_NE(log_of(program).find(line), std::string::npos) << log_of(program);

    LineHelper window({TOV_WAYLAND_WINDOW});
    ASSERT_TRUE(window.wait_for("focus-in"));
    const std::string first = "pasted by the virtual keyboard";
    ASSERT_NO_FATAL_FAILURE(copy_entry(program, first));
    ASSERT_NO_FATAL_FAILURE(choose_newest_entry(program, 1));
    EXPECT_TRUE(window.wait_for("changed " + first, 10s)) << log_of(program);

    // Dvorak, set while the program runs, has "v" on the key of US's full stop; typed
    // by US's key the paste would be Ctrl+K.
    command_output("swaymsg 'input type:keyboard xkb_variant dvorak' >/dev/null");
    ASSERT_TRUE(window.send("clear"));
    ASSERT_TRUE(window.wait_for("cleared"));
    const std::string second = "and again under Dvorak";
    ASSERT_NO_FATAL_FAILURE(copy_entry(program, second));
    ASSERT_NO_FATAL_FAILURE(choose_newest_entry(program, 2));
    if (!window.wait_for("changed " + second, 10s)) {
        window.send("text");
        ADD_FAILURE() << "the Wayland window holds: " << window.wait_for("text ").value_or("(no answer)") << "\n"
                      << log_of(program);
    }
    command_output("swaymsg 'input type:keyboard xkb_variant \"\"' >/dev/null");
    EXPECT_EQ(log_of(program).find("could not be pasted"), std::string::npos) << log_of(program);
}

// foot, a Wayland-native terminal, takes Ctrl+V as "insert the next key literally" and
// pastes with Ctrl+Shift+V, which is also the program's own shortcut. Its reader of raw
// bytes keeps exactly what the paste typed, a ^V too.
TEST(SwayPaste, EnterPastesIntoAWaylandTerminalWithItsOwnPasteKey) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    ProgramProcess program;
    start_and_wait_for_setup(program);

    const std::string text = "pasted into foot by its own key";
    const std::filesystem::path out = program.home / "foot.out";
    const std::string reader =
        "stty raw -echo; dd bs=1 count=" + std::to_string(text.size()) + " of=" + out.string() + " 2>/dev/null";
    const std::string foot_pid = command_output("foot -- sh -c '" + reader + "' >/dev/null 2>&1 & echo $!");
    ASSERT_TRUE(wait_until([] { return focused_app_id() == "foot"; })) << "foot did not get the focus";

    ASSERT_NO_FATAL_FAILURE(copy_entry(program, text));
    ASSERT_NO_FATAL_FAILURE(choose_newest_entry(program, 1));
    EXPECT_TRUE(wait_until([&] { return file_text(out).value_or("") == text; }, 10s))
        << "the terminal read: " << caret_notation(file_text(out).value_or("(nothing)")) << "\n"
        << log_of(program);
    EXPECT_FALSE(window_visible(program.pid(), "Tovarine")) << "the paste key opened the history window";
    command_output("kill " + foot_pid + " 2>/dev/null");
}

// The excluded name matches the focused window's executable, which sway's IPC names.
TEST(SwayPaste, AnExcludedWaylandApplicationsCopyIsNotRecorded) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    ProgramProcess program;
    std::filesystem::create_directories(program.data_folder());
    std::ofstream(program.data_folder() / "excluded_apps.json") << R"(["wayland_test_win"])";
    start_and_wait_for_setup(program);

    auto window = std::make_unique<LineHelper>(std::vector<std::string>{TOV_WAYLAND_WINDOW});
    ASSERT_TRUE(window->wait_for("focus-in"));
    const std::string excluded = "copied in the excluded window";
    ASSERT_TRUE(window->send("copy " + excluded));
    ASSERT_TRUE(window->wait_for("copied"));
    // Each copy gets a pass of its own before the next.
    std::this_thread::sleep_for(1500ms);
    EXPECT_FALSE(stored_history_has(program, excluded));
    // wl-copy has no window: the excluded one keeps the focus.
    const std::string beside = "copied while the excluded window has the focus";
    ASSERT_EQ(std::system(("wl-copy -- '" + beside + "'").c_str()), 0);
    std::this_thread::sleep_for(1500ms);

    // The window gone, nothing has the focus: the next copy is recorded.
    window.reset();
    const std::string after = "copied after the window went";
    ASSERT_EQ(std::system(("wl-copy -- '" + after + "'").c_str()), 0);
    ASSERT_TRUE(wait_until([&] { return stored_history_has(program, after); })) << log_of(program);
    EXPECT_FALSE(stored_history_has(program, excluded));
    EXPECT_FALSE(stored_history_has(program, beside));
}

}  // namespace
}  // namespace tov::e2e
