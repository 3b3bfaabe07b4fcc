/*
 * Runs posted tasks from one queue guarded by the pool's mutex. Workers sleep until a task comes
 * or the pool is ending; end_workers lets them empty the queue, while detach_workers only gives up
 * the thread handles.
 */
#include "core/worker_pool.h"

#include "core/named_thread.h"

namespace tov {
namespace {

void work(WorkerPool& pool) {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(pool.mutex);
            pool.ready.wait(lock, [&] { return pool.ending || !pool.tasks.empty(); });
            // The queue is empty here only when the pool is ending, so tasks already posted still
            // run.
            if (pool.tasks.empty()) return;
            task = std::move(pool.tasks.front());
            pool.tasks.pop_front();
        }
        // Runs without the mutex, so a task may itself post work.
        task();
        if (pool.after_task) pool.after_task();
    }
}

}  // namespace

void start_workers(WorkerPool& pool, int count, const char* name) {
    // Each thread keeps a reference to the pool, which must outlive it.
    for (int i = 0; i < count; ++i) pool.threads.push_back(start_named_thread(name, [&pool] { work(pool); }));
}

bool post_work(WorkerPool& pool, std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (pool.ending) return false;
        pool.tasks.push_back(std::move(task));
    }
    pool.ready.notify_one();
    return true;
}

void end_workers(WorkerPool& pool) {
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        pool.ending = true;
    }
    pool.ready.notify_all();
    // Call this from outside the pool: a worker cannot join itself.
    for (std::thread& thread : pool.threads)
        if (thread.joinable()) thread.join();
    pool.threads.clear();
}

void detach_workers(WorkerPool& pool) {
    for (std::thread& thread : pool.threads)
        if (thread.joinable()) thread.detach();
    pool.threads.clear();
}

}  // namespace tov
