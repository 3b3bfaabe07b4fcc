#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/worker_pool.h"

namespace tov {
namespace {

std::atomic<int> g_after_tasks{0};
void count_after_task() { ++g_after_tasks; }

// One thread runs the tasks in the order they were posted, with the after-task step
// after each; ending runs what was posted before it and refuses anything later, a
// running task's post included (its caller answers for it).
TEST(WorkerPool, OneThreadKeepsTheOrderAndEndingDrainsTheQueue) {
    WorkerPool pool;
    pool.after_task = count_after_task;
    std::mutex mutex;
    std::vector<int> ran;
    auto record = [&](int n) {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(n);
    };
    start_workers(pool, 1, "tov-test-pool");
    // The first task waits until ending has begun, so every later one is queued by then.
    ASSERT_TRUE(post_work(pool, [&pool] {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(pool.mutex);
                if (pool.ending) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(post_work(pool, [&, i] { record(i); }));
    std::atomic<bool> late_post_refused{false};
    ASSERT_TRUE(post_work(pool, [&] { late_post_refused = !post_work(pool, [&] { record(99); }); }));
    end_workers(pool);
    EXPECT_TRUE(late_post_refused.load());
    std::vector<int> expected;
    for (int i = 0; i < 50; ++i) expected.push_back(i);
    EXPECT_EQ(ran, expected);
    EXPECT_EQ(g_after_tasks.load(), 52);
    EXPECT_TRUE(pool.threads.empty());
    EXPECT_FALSE(post_work(pool, [&] { record(-1); }));
    EXPECT_EQ(ran.size(), expected.size());
}

// Several threads share the work; every task runs once.
TEST(WorkerPool, SeveralThreadsRunEveryTaskOnce) {
    WorkerPool pool;
    start_workers(pool, 4, "tov-test-pool");
    EXPECT_EQ(pool.threads.size(), 4u);
    std::atomic<int> sum{0};
    for (int i = 1; i <= 1000; ++i) ASSERT_TRUE(post_work(pool, [&sum, i] { sum += i; }));
    end_workers(pool);
    EXPECT_EQ(sum.load(), 500500);
}

}  // namespace
}  // namespace tov
