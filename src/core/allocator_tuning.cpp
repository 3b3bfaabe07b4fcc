#include "core/allocator_tuning.h"

#include <malloc.h>

namespace tov {

void tune_allocator_for_large_history() {
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    // Blocks above the largest mmap threshold (32 MiB) would still be mapped afresh each
    // time; serve every block from the heap instead.
    mallopt(M_MMAP_MAX, 0);
}

}  // namespace tov
