// The allocator settings the program runs with.
#pragma once

namespace tov {

// The history and its encodings run to tens of megabytes. By default the allocator
// hands such blocks back to the system at once and every command faults them in
// again; keep freed memory in the process instead.
void tune_allocator_for_large_history();

// Called after work that allocates much (a save, a page command, an MCP request): once
// the program has been quiet for a couple of seconds, the memory kept above goes back
// to the system, so an idle program holds only what it uses.
void release_kept_memory_when_quiet();

}  // namespace tov
