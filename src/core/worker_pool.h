// A fixed set of threads that run tasks in the order they were posted. The MCP server
// makes its answers on eight of them; the shell runs the pages' command calls on one.
// Nothing on them waits for the user.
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
    // Run on the thread after each task, when set before the start.
    void (*after_task)() = nullptr;
};

// Each thread is named `name` (core/named_thread.h).
void start_workers(WorkerPool& pool, int count, const char* name);
// False once the pool is ending: the task is not run, the caller answers for it.
bool post_work(WorkerPool& pool, std::function<void()> task);
// Runs every task posted so far, then joins the threads; a task posted once this has
// begun (by a running task too) is refused.
void end_workers(WorkerPool& pool);
// Lets the threads go on without an owner to join them: for a pool that lives as long
// as the process, which ends with _Exit while they may still wait.
void detach_workers(WorkerPool& pool);

}  // namespace tov
