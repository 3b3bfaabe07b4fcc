#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/quiet_timer.h"

using namespace std::chrono_literals;
using namespace tov;

namespace {

bool wait_for_runs(const std::atomic<int>& runs, int count, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (runs.load() < count && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
    return runs.load() >= count;
}

}  // namespace

TEST(QuietTimer, RunsOnceAfterEachSpellOfActivity) {
    // As in the program, the timer and what its action touches live as long as the process.
    static std::atomic<int> runs{0};
    static QuietTimer& timer = []() -> QuietTimer& {
        auto* t = new QuietTimer;
        t->quiet = 300ms;
        t->action = [] { ++runs; };
        return *t;
    }();
    runs = 0;

    // Never noted: never runs.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(runs.load(), 0);

    // A busy spell of a second, noted every 30 ms, ends in one run after it.
    const auto spell_end = std::chrono::steady_clock::now() + 1s;
    while (std::chrono::steady_clock::now() < spell_end) {
        note_activity(timer);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_EQ(runs.load(), 0) << "ran while still busy";
    EXPECT_TRUE(wait_for_runs(runs, 1, 5s));
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(runs.load(), 1) << "ran again without new activity";

    // The next spell, a single note, runs it again.
    note_activity(timer);
    EXPECT_TRUE(wait_for_runs(runs, 2, 5s));
}
