// The program's own pages in the shell: both windows load them from the embedded table
// and a shown window paints them.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include "context/app_context.h"
#include "context/generated_pages.h"
#include "shell/main_thread.h"
#include "shell/shell_app_handle.h"
#include "shell/shell_run.h"
#include "shell/shell_state.h"
#include "support/shell_page_probe.h"

namespace {

using namespace std::chrono_literals;

tov::ShellAppHandle* g_app = nullptr;

using tov::testing::eventually;
using tov::testing::run_command;

std::string page_eval(const std::string& label, const std::string& body) {
    return tov::testing::page_eval(*g_app, label, body);
}

unsigned long xid_of(const std::string& label) { return tov::testing::xid_of(*g_app, label); }

// Both pages mount into the page shell's "#app" and draw their own content.
bool page_mounted(const std::string& label) {
    return page_eval(label, "const app = document.getElementById('app'); return !!app && app.childElementCount > 0;") ==
           "true";
}

TEST(ShellPages, BothWindowsLoadTheProgramPages) {
    ASSERT_TRUE(eventually([] { return page_mounted("main") && page_mounted("settings"); }))
        << page_eval("main", "return document.documentElement.outerHTML.slice(0, 2000);");
    EXPECT_EQ(page_eval("main", "return location.pathname;"), "\"/\"");
    EXPECT_EQ(page_eval("settings", "return location.pathname;"), "\"/settings\"");
    EXPECT_EQ(page_eval("main", "return document.title;"), "\"Tovarine\"");
    // The style sheet and the bundled font came from the embedded table.
    EXPECT_EQ(page_eval("main", "return document.styleSheets.length > 0;"), "true");
}

TEST(ShellPages, AShownWindowPaintsItsPage) {
    g_app->show_window("main");
    g_app->focus_window("main");
    const unsigned long xid = xid_of("main");
    ASSERT_TRUE(eventually([&] { return run_command("xwininfo -id " + std::to_string(xid)).find("IsViewable") != std::string::npos; }));
    const std::string info = run_command("xwininfo -id " + std::to_string(xid));
    std::smatch mx, my;
    ASSERT_TRUE(std::regex_search(info, mx, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")));
    ASSERT_TRUE(std::regex_search(info, my, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")));
    const std::string crop = "400x600+" + std::string(mx[1]) + "+" + std::string(my[1]);
    const std::string shot = (std::filesystem::temp_directory_path() / ("tov-shell-pages-" + std::to_string(getpid()) + ".png")).string();
    // Not blank: the page's surfaces and text give the window many colours.
    std::string colours;
    const bool painted = eventually([&] {
        run_command("import -window root -crop " + crop + " +repage " + shot);
        colours = run_command("identify -format '%k' " + shot);
        return std::atoi(colours.c_str()) >= 8;
    });
    EXPECT_TRUE(painted) << "distinct colours: " << colours;
    std::filesystem::remove(shot);
}

// What the desktop bound in place of the shortcut, as the program's command answers it;
// null while it bound the one asked for.
std::mutex g_trigger_mutex;
nlohmann::json g_desktop_trigger = "Super+Y";

void set_desktop_trigger(nlohmann::json trigger) {
    std::lock_guard<std::mutex> lock(g_trigger_mutex);
    g_desktop_trigger = std::move(trigger);
}

std::string shown_desktop_trigger() {
    return page_eval("settings",
                     "const n = document.querySelector('[data-testid=\"desktop-trigger\"]'); return n ? n.textContent : null;");
}

// The settings show, in the row of the shortcut, the trigger the desktop bound in its
// place, read when the page starts and again when the program says it changed.
TEST(ShellPages, TheSettingsShowTheTriggerTheDesktopBoundInPlaceOfTheShortcut) {
    ASSERT_TRUE(eventually([] { return page_mounted("settings"); }));
    EXPECT_TRUE(eventually([] { return shown_desktop_trigger() == R"("Your desktop uses Super+Y instead")"; }))
        << shown_desktop_trigger();
    set_desktop_trigger(nullptr);
    g_app->emit_event("desktop-trigger-changed", nullptr);
    EXPECT_TRUE(eventually([] { return shown_desktop_trigger() == "null"; })) << shown_desktop_trigger();
    set_desktop_trigger("Ctrl+Alt+H");
    g_app->emit_event("desktop-trigger-changed", nullptr);
    EXPECT_TRUE(eventually([] { return shown_desktop_trigger() == R"("Your desktop uses Ctrl+Alt+H instead")"; }))
        << shown_desktop_trigger();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Its own run, kept to the end of the process (threads still reach it then).
    static tov::RunParts* const run_parts = new tov::RunParts;
    tov::ShellStart start;
    start.run_parts = run_parts;
    start.context = tov::build_context_on_own_thread(tov::generated_page_files());
    start.hooks.program_command = [](tov::AppHandle&, std::string_view command, const nlohmann::json&) {
        if (command != "get_desktop_trigger") return tov::command_not_found(command);
        std::lock_guard<std::mutex> lock(g_trigger_mutex);
        return tov::CommandResult::success(g_desktop_trigger);
    };
    start.setup = [](tov::AppHandle& app) -> tov::Outcome {
        g_app = dynamic_cast<tov::ShellAppHandle*>(&app);
        std::thread([] { tov::quit_shell(RUN_ALL_TESTS()); }).detach();
        return tov::Outcome::success();
    };
    return tov::run_shell(std::move(start));
}
