// The real program on the headless KDE Plasma desktop: the shortcut bound through the
// GlobalShortcuts portal at creation of its session, once, without the desktop's
// settings opened, and real key presses through the compositor toggling the window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/line_helper.h"
#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

// evdev key codes.
constexpr const char* kControlShiftV = "press 29 42 47";

std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

TEST(KwinSession, TheShortcutIsBoundOnceThroughThePortalAndItsPressesToggleTheWindow) {
    ASSERT_EQ(std::getenv("XDG_CURRENT_DESKTOP"), std::string("KDE")) << "not on the KWin test desktop";
    // Every call of BindShortcuts on the bus; Plasma 5.27 answers it by opening its
    // settings.
    LineHelper binds({"/usr/bin/stdbuf", "-oL", "dbus-monitor", "--session",
                      "type='method_call',interface='org.freedesktop.portal.GlobalShortcuts',member='BindShortcuts'"});
    ASSERT_TRUE(binds.wait_for("signal", 10s)) << "dbus-monitor did not start";
    LineHelper keys({TOV_KWIN_KEYS});
    ASSERT_TRUE(keys.wait_for("ready"));
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(wait_until([&] {
        return log_of(program).find("the desktop bound the shortcut of the history window to ") != std::string::npos;
    }, 60s)) << log_of(program);
    const std::string log = log_of(program);
    EXPECT_NE(log.find("tovarine: Wayland session (KDE)"), std::string::npos) << log;
    EXPECT_NE(log.find("shortcut and paste through the desktop portal"), std::string::npos) << log;
    EXPECT_EQ(log.find("did not bind"), std::string::npos) << log;
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);

    EXPECT_FALSE(window_visible(program.pid(), "Tovarine"));
    ASSERT_TRUE(keys.send(kControlShiftV));
    ASSERT_TRUE(keys.wait_for("ok"));
    mark_toggle();
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); }, 30s)) << log_of(program);
    space_toggle();
    ASSERT_TRUE(keys.send(kControlShiftV));
    ASSERT_TRUE(keys.wait_for("ok"));
    EXPECT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); }, 10s)) << log_of(program);
    EXPECT_FALSE(binds.wait_for("method call", 500ms)) << "BindShortcuts was called";
}

}  // namespace
}  // namespace tov::e2e
