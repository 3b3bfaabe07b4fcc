#include "core/allocator_tuning.h"

#include <malloc.h>

#include <chrono>

#include "core/quiet_timer.h"

namespace tov {

void tune_allocator_for_large_history() {
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Blocks above the largest mmap threshold (32 MiB) would still be mapped afresh each
    // time; serve every block from the heap instead.
    mallopt(M_MMAP_MAX, 0);
}

void release_kept_memory_when_quiet() {
    // Lives as long as the process; its thread is never joined.
    static QuietTimer* timer = [] {
        auto* t = new QuietTimer;
        t->quiet = std::chrono::seconds(2);
        // Every arena, the threads' own included, gives back its free pages.
        t->action = [] { malloc_trim(0); };
        return t;
    }();
    note_activity(*timer);
}

}  // namespace tov
