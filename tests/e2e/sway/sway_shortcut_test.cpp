// The real program's shortcut on headless sway where a GlobalShortcuts portal is
// installed: one that binds nothing leaves the X11 grab for X11 windows, and one that
// starts too slowly for the start is taken when it answers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "support/line_helper.h"
#include "support/portal_desktop.h"
#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

// A log that file_text gives no text for reads as empty, so the waits below can poll before the
// program has written anything.
std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

// Each poll reads the log again from its beginning, so text written before the call counts too.
// Two calls in a row therefore say nothing about which line came first.
bool log_has(const ProgramProcess& program, const std::string& text, std::chrono::milliseconds wait = 20s) {
    return wait_until([&] { return log_of(program).find(text) != std::string::npos; }, wait);
}

void start_and_wait_for_setup(ProgramProcess& program) {
    program.start();
    // A missing file compares unequal to "1", so the wait goes on until the file exists and holds
    // exactly that.
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);
}

// The history window shown by a later start has the X input focus: Ctrl+Shift+V typed
// there through XTest reaches the program only through its X11 grab.
void press_shortcut_in_the_history_window(const ProgramProcess& program) {
    std::optional<int> status = start_again(program, 20s);
    mark_toggle();
    ASSERT_TRUE(status && *status == 0) << log_of(program);
    ASSERT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); })) << log_of(program);
    // Being visible is not enough, since xdotool's keys go to whatever holds the X input focus.
    // The expected name ends in a newline because the command's output is compared unstripped.
    ASSERT_TRUE(wait_until(
        [&] { return command_output("xdotool getwindowfocus getwindowname 2>/dev/null") == "Tovarine\n"; }));
    space_toggle();
    command_output("xdotool key --clearmodifiers ctrl+shift+v");
    // The window was showing, so the shortcut has to hide it; its disappearance is the sign that
    // the grab got the keys.
    EXPECT_TRUE(wait_until([&] { return !window_visible(program.pid(), "Tovarine"); }, 10s))
        << "the X11 grab did not take the keys\n"
        << log_of(program);
}

TEST(SwayShortcut, APortalThatBindsNothingLeavesTheX11GrabAndSaysSo) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    test::PortalDesktop portal;
    ASSERT_TRUE(portal.start(TOV_PORTAL_BACKEND)) << "the portal front end offers no GlobalShortcuts";
    // The mode is set and acknowledged before the program starts, because the program asks for its
    // binding during its own start.
    ASSERT_TRUE(portal.backend->send("mode bind-nothing"));
    ASSERT_TRUE(portal.backend->wait_for("ok"));
    ProgramProcess program;
    start_and_wait_for_setup(program);
    EXPECT_TRUE(log_has(program, "shortcut through the desktop portal (and through an X11 grab for X11 windows until "
                                 "the desktop confirms its binding)"))
        << log_of(program);
    // The back end reports here that it was asked and bound nothing; the program's conclusion from
    // that can reach the log only afterwards.
    ASSERT_TRUE(portal.backend->wait_for("bound-nothing ", 20s)) << log_of(program);
    EXPECT_TRUE(log_has(program, "did not bind CTRL+SHIFT+v; the shortcut works while an X11 window has the focus"))
        << log_of(program);
    // Looked for after the program has logged the outcome of the binding. Any earlier, the text
    // could be missing merely because nothing was decided yet.
    EXPECT_EQ(log_of(program).find("so the global shortcut does nothing"), std::string::npos) << log_of(program);
    press_shortcut_in_the_history_window(program);
}

// A session bus of the test's own whose portal front end starts 8 s after it is first
// asked for, as at a busy log-in; the test back end is the only back end.
struct SlowPortalBus {
    std::filesystem::path dir;
    std::unique_ptr<LineHelper> daemon;
    // Stays empty when start() fails early, and the destructor then leaves the environment
    // variable alone.
    std::string kept_address;

    ~SlowPortalBus() {
        // The daemon goes before the folder, which holds its configuration and service files.
        daemon.reset();
        if (!kept_address.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", kept_address.c_str(), 1);
        // With an error code, remove_all reports a failed removal instead of throwing out of the
        // destructor.
        std::error_code ec;
        if (!dir.empty()) std::filesystem::remove_all(dir, ec);
    }

    // Changes this process's environment, so it must run before the back end and the program are
    // started: they inherit the bus address.
    bool start() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/tov-slow-portal.XXXXXX";
        if (!::mkdtemp(pattern)) return false;
        dir = pattern;
        std::filesystem::create_directories(dir / "services");
        std::filesystem::create_directories(dir / "portals");
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the daemon starts.
        std::ofstream(dir / "portals" / "tovtest.portal") << "[portal]\n"
                                                             "DBusName=org.freedesktop.impl.portal.desktop.tovtest\n"
                                                             "Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;\n"
                                                             "UseIn=sway\n";
        // The bus runs Exec when the name is first asked for, and the caller waits through the
        // sleep. With exec, the front end replaces the shell and stays the process the bus
        // started.
        std::ofstream(dir / "services" / "org.freedesktop.portal.Desktop.service")
            << "[D-BUS Service]\nName=org.freedesktop.portal.Desktop\n"
            << "Exec=/bin/sh -c 'sleep 8; exec env XDG_DESKTOP_PORTAL_DIR=" << (dir / "portals").string()
            << " /usr/libexec/xdg-desktop-portal'\n";
        // No standard service folder is listed, so the bus can start nothing but the delayed front
        // end.
        std::ofstream(dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>"
            << "<servicedir>" << (dir / "services").string() << "</servicedir>"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // Without forking, the daemon remains the helper's own child, and it prints its address to
        // the standard output, where the next step reads it.
        daemon = std::make_unique<LineHelper>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + (dir / "bus.conf").string()});
        std::optional<std::string> address = daemon->wait_for("unix:");
        if (!address) return false;
        // Copied into a string before setenv, which may invalidate the pointer from getenv.
        if (const char* kept = std::getenv("DBUS_SESSION_BUS_ADDRESS")) kept_address = kept;
        setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
        return true;
    }
};

TEST(SwayShortcut, APortalThatAnswersAfterTheStartIsTakenThenAndSaidSo) {
    SlowPortalBus bus;
    ASSERT_TRUE(bus.start());
    // Started after the bus, to land on its address, and ready before the program's first request
    // wakes the front end.
    LineHelper backend({TOV_PORTAL_BACKEND});
    ASSERT_TRUE(backend.wait_for("ready"));
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(log_has(program, "tovarine: Wayland session (sway)")) << log_of(program);
    EXPECT_NE(log_of(program).find("until the desktop portal answers (it did not in time at start"),
              std::string::npos)
        << log_of(program);
    // The 40 s cover the 8 s sleep, the front end's own start and the binding that follows.
    ASSERT_TRUE(backend.wait_for("bound ", 40s)) << log_of(program);
    EXPECT_TRUE(log_has(program, "the desktop portal answered after the start: the shortcut goes through it now"))
        << log_of(program);
    EXPECT_TRUE(log_has(program, "the desktop bound the shortcut of the history window to CTRL+SHIFT+v"))
        << log_of(program);
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);
    // Released at once, this is a short press, so the window stays; a long one would hide it again
    // at the release.
    ASSERT_TRUE(backend.send("activate"));
    ASSERT_TRUE(backend.send("deactivate"));
    EXPECT_TRUE(wait_until([&] { return window_visible(program.pid(), "Tovarine"); }, 10s)) << log_of(program);
}

}  // namespace
}  // namespace tov::e2e
