/*
 * Starts threads through start_named_thread, reads their names back from the Linux proc file
 * system, and checks that a move-only body is accepted.
 */
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <memory>
#include <string>

#include "core/named_thread.h"

using namespace tov;

namespace {

// The name the kernel shows for a thread of this process, as top -H and ps -L read it.
std::string task_name(pid_t tid) {
    // A thread that has ended has no such file, and the name then comes back empty.
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

}  // namespace

TEST(NamedThread, TheKernelShowsTheNameAndCutsOneTooLong) {
    struct Case {
        std::string asked;
        std::string shown;
    };
    // The kernel keeps 15 bytes and a terminator, so the 16-byte name loses its last letter.
    const Case cases[] = {
        {"tov-a", "tov-a"},
        {"tov-fifteen-ch", "tov-fifteen-ch"},
        {"tov-exactly-15c", "tov-exactly-15c"},
        {"tov-sixteen-char", "tov-sixteen-cha"},
        {"tov-a-much-longer-name-than-allowed", "tov-a-much-long"},
    };
    for (const Case& c : cases) {
        std::promise<pid_t> started;
        std::promise<void> may_end;
        std::shared_future<void> end = may_end.get_future().share();
        // The body reports its id, then waits, which keeps its proc entry alive while the name is
        // read.
        std::thread thread = start_named_thread(c.asked, [&started, end] {
            started.set_value(gettid());
            end.wait();
        });
        const pid_t tid = started.get_future().get();
        // A fatal assertion here would return before the join and destroy a joinable thread, which
        // terminates the process.
        EXPECT_EQ(task_name(tid), c.shown) << c.asked;
        may_end.set_value();
        thread.join();
    }
}

TEST(NamedThread, RunsABodyThatCanOnlyBeMoved) {
    auto value = std::make_unique<int>(7);
    int seen = 0;
    std::thread thread = start_named_thread("tov-moved", [&seen, value = std::move(value)] { seen = *value; });
    thread.join();
    EXPECT_EQ(seen, 7);
}
