// The one thread that runs the pages' command calls, one at a time in the order they
// were handed over, so a long command (reading or saving a large history) never stalls
// the GTK loop. What must touch GTK is sent back to the main thread by the call itself.
#pragma once

#include <functional>
#include <mutex>

#include "core/worker_pool.h"

namespace tov {

struct CommandWorker {
    WorkerPool pool;
    std::once_flag started;
};

// Queues the call; the worker thread is started with the first one and lives for the
// rest of the process (the worker record must too).
void queue_command(CommandWorker& worker, std::function<void()> call);

}  // namespace tov
