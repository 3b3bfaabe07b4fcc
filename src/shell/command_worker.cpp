#include "shell/command_worker.h"

#include <utility>

#include "core/allocator_tuning.h"

namespace tov {

void queue_command(CommandWorker& worker, std::function<void()> call) {
    std::call_once(worker.started, [&worker] {
        worker.pool.after_task = release_kept_memory_when_quiet;
        start_workers(worker.pool, 1, "tov-commands");
        // Never joined: the process ends with _Exit while the worker may still wait.
        detach_workers(worker.pool);
    });
    post_work(worker.pool, std::move(call));
}

}  // namespace tov
