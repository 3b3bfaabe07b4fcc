/*
 * Kills a child process while it saves the history in an endless loop, then checks from the parent
 * that the file still loads as one complete version.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include "core/history_file.h"
#include "support/fake_app_handle.h"

using namespace tov;
using tov::testing::FakeAppHandle;

namespace {

std::vector<ClipItem> big_history(std::uint64_t first_id, std::size_t count) {
    std::vector<ClipItem> items;
    for (std::size_t i = 0; i < count; ++i)
        items.push_back({first_id + i, std::string(200, static_cast<char>('a' + i % 26)), i % 7 == 0, 1000 + i, {"t"}});
    return items;
}

}  // namespace

// A writer killed in the middle of a save leaves the old or the new history, never a
// truncated file that would load as empty.
TEST(CrashDuringSave, HistoryAlwaysLoadsWhole) {
    FakeAppHandle app;
    const auto version_a = big_history(0, 5000);
    // The ids of the two versions do not overlap (0 to 4999 and 100000 to 104999), so a file mixed
    // from both would equal neither.
    const auto version_b = big_history(100000, 5000);
    save_state(app, kHistoryFile, version_a);

    // The fixed seed gives the same series of waits on each run, from 5 to 64 milliseconds, which
    // spreads the kills over different moments of the saving.
    std::mt19937 rng(12345);
    for (int round = 0; round < 15; ++round) {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) save_state(app, kHistoryFile, (i % 2) ? version_a : version_b);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + rng() % 60));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);

        auto loaded = load_history(app);
        ASSERT_FALSE(loaded.empty()) << "round " << round;
        EXPECT_TRUE(loaded == version_a || loaded == version_b) << "round " << round;
    }
}
