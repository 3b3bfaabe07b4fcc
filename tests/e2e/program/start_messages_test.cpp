// What the real program says on standard error as it starts: nothing from GTK itself
// when it docks its icon in an XEmbed tray, and one line when the stored shortcut is
// held by another program.
#include <gtest/gtest.h>
#include <X11/Xlib.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/clipboard/x11_test_support.h"
#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

// Another program holding Ctrl+Shift+V, as a desktop's own shortcut or a second
// clipboard tool would.
struct ShortcutHolder {
    Display* display = XOpenDisplay(nullptr);
    bool grabbed = false;
    ShortcutHolder() {
        if (!display) return;
        // The program's Ctrl+Shift+V is the key of "v" in the test server's US layout.
        const KeyCode v = XKeysymToKeycode(display, XStringToKeysym("v"));
        XGrabKey(display, v, ControlMask | ShiftMask, DefaultRootWindow(display), True, GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        grabbed = v != 0;
    }
    ~ShortcutHolder() {
        if (display) XCloseDisplay(display);
    }
};

TEST(StartMessages, AnXEmbedTrayDocksTheIconOnceAndAHeldShortcutIsOneLine) {
    testing::Child tray = testing::spawn({TOV_TRAY_HOST}, true);
    ASSERT_TRUE(tray.wait_for_line("READY"));
    ShortcutHolder holder;
    ASSERT_TRUE(holder.grabbed);

    ProgramProcess program;
    program.start();
    // The tray icon is built after the shortcut was tried.
    std::optional<std::string> docked = tray.read_line(20s);
    ASSERT_TRUE(docked && docked->rfind("DOCKED ", 0) == 0) << file_text(program.log_file()).value_or("");
    // The icon settles in the tray (GTK's complaint came with the tray's resize of it),
    // and it asks to dock only once.
    EXPECT_FALSE(tray.read_line(3s)) << "the icon docked again";

    const std::string log = file_text(program.log_file()).value_or("");
    EXPECT_EQ(log.find("CRITICAL"), std::string::npos) << log;
    // The shortcut's failure is told once (the session line names the shortcut's service too).
    std::vector<std::string> shortcut_lines;
    for (const std::string& line : lines_of(log))
        if (line.find("register shortcut") != std::string::npos) shortcut_lines.push_back(line);
    EXPECT_EQ(shortcut_lines,
              std::vector<std::string>{"tovarine: Failed to register shortcut Ctrl+Shift+V: another application already "
                                       "uses it, so the global shortcut does nothing; choose another one in the settings"})
        << log;
}

}  // namespace
}  // namespace tov::e2e
