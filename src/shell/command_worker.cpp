#include "shell/command_worker.h"

#include <thread>
#include <utility>

#include "core/allocator_tuning.h"

namespace tov {
namespace {

thread_local bool g_on_worker = false;

void run_worker(CommandWorker* worker) {
    g_on_worker = true;
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock<std::mutex> lock(worker->mutex);
            worker->wake.wait(lock, [worker] { return !worker->queue.empty(); });
            next = std::move(worker->queue.front());
            worker->queue.pop_front();
        }
        next();
        release_kept_memory_when_quiet();
    }
}

}  // namespace

void queue_command(CommandWorker& worker, std::function<void()> call) {
    {
        std::lock_guard<std::mutex> lock(worker.mutex);
        worker.queue.push_back(std::move(call));
        if (!worker.started) {
            worker.started = true;
            // Never joined: the process ends with _Exit while the worker may still wait.
            std::thread(run_worker, &worker).detach();
        }
    }
    worker.wake.notify_one();
}

bool on_command_worker() { return g_on_worker; }

}  // namespace tov
