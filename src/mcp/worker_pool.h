// A fixed set of threads that run tasks in the order they were posted. The MCP server
// makes its answers here; nothing on them waits for the user.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tov {

struct WorkerPool {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> tasks;
    bool ending = false;
    std::vector<std::thread> threads;
};

void start_workers(WorkerPool& pool, int count);
// False once the pool is ending: the task is not run, the caller answers for it.
bool post_work(WorkerPool& pool, std::function<void()> task);
// Runs every task posted so far (and those they post), then joins the threads.
void end_workers(WorkerPool& pool);

}  // namespace tov
