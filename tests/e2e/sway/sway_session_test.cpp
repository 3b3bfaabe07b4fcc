// The real program on the headless sway desktop: it says its clipboard goes through the
// compositor's data-control protocol, and records copies of Wayland clients while no
// window of its own, and no X11 window, has the focus.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

TEST(SwaySession, TheClipboardGoesThroughDataControlAndWaylandCopiesAreRecorded) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);
    const std::string line =
        "tovarine: Wayland session (sway): windows through XWayland, clipboard through the compositor's data-control "
        "protocol (zwlr_data_control_manager_v1)";
    ASSERT_TRUE(wait_until([&] { return log_of(program).find(line) != std::string::npos; })) << log_of(program);
    for (const std::string text : {"copied by wl-copy", "and a second copy"}) {
        ASSERT_EQ(std::system(("wl-copy -- '" + text + "'").c_str()), 0);
        EXPECT_TRUE(wait_until([&] { return stored_history_has(program, text); }, 10s)) << text << "\n"
                                                                                         << log_of(program);
    }
}

}  // namespace
}  // namespace tov::e2e
