#include "core/allocator_tuning.h"

#include <malloc.h>

namespace tov {

void tune_allocator_for_large_history() {
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);  // the largest the allocator takes
}

}  // namespace tov
