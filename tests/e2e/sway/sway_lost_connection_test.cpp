// The real program on headless sway when the compositor drops its clipboard connection:
// stopped for 3 s while another client offers 10,000 types, the program falls behind
// the compositor's events and sway closes the connection. It says so once, connects
// again, and records the copies after.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "support/line_helper.h"
#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

TEST(SwayLostConnection, TheClipboardConnectionComesBackAndLaterCopiesAreRecorded) {
    ASSERT_NE(std::getenv("SWAYSOCK"), nullptr) << "not on the sway test desktop";
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(wait_until([&] { return file_text(program.data_folder() / "autostart_initialized") == "1"; }))
        << log_of(program);
    ASSERT_EQ(std::system("wl-copy -- 'copied before the drop'"), 0);
    ASSERT_TRUE(wait_until([&] { return stored_history_has(program, "copied before the drop"); })) << log_of(program);

    const std::filesystem::path answer = program.home / "answer";
    std::ofstream(answer) << "an answer";
    std::vector<std::string> argv{TOV_WAYLAND_OFFER_CLIENT};
    for (int i = 0; i < 10000; ++i) {
        argv.push_back("application/x-tov-test-type-" + std::to_string(i));
        argv.push_back(answer.string());
    }
    ASSERT_EQ(::kill(program.pid(), SIGSTOP), 0);
    {
        LineHelper flood(argv);
        const bool ready = flood.wait_for("ready", 20s).has_value();
        // The program stays stopped for 3 s in all, as a busy machine may keep it.
        std::this_thread::sleep_for(3s);
        ASSERT_EQ(::kill(program.pid(), SIGCONT), 0);
        ASSERT_TRUE(ready) << "the offering client did not take the selection";
        const std::string lost = "the compositor closed the connection of the clipboard; connecting again";
        ASSERT_TRUE(wait_until([&] { return log_of(program).find(lost) != std::string::npos; }, 15s))
            << log_of(program);
        ASSERT_TRUE(wait_until(
            [&] { return log_of(program).find("the clipboard is connected to the compositor again") != std::string::npos; },
            15s))
            << log_of(program);
    }
    for (const std::string text : {"the first copy after the drop", "a second one", "and a third"}) {
        ASSERT_EQ(std::system(("wl-copy -- '" + text + "'").c_str()), 0);
        EXPECT_TRUE(wait_until([&] { return stored_history_has(program, text); }, 10s)) << text << "\n"
                                                                                         << log_of(program);
    }
    EXPECT_EQ(count_of(log_of(program), "closed the connection of the clipboard"), 1u) << log_of(program);
}

}  // namespace
}  // namespace tov::e2e
