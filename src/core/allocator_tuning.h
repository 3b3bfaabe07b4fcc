// The allocator settings the program runs with.
#pragma once

namespace tov {

// The history and its encodings run to tens of megabytes. By default the allocator
// hands such blocks back to the system at once and every command faults them in
// again; keep freed memory in the process instead.
void tune_allocator_for_large_history();

}  // namespace tov
