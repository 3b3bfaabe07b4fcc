#include "shell/web_engine_environment.h"

#include <cstdlib>

namespace tov {

void set_web_engine_environment() {
    // The engine's memory-pressure watch reads the system's and the cgroup's memory
    // figures every one to five seconds in our process, and each web process reads its
    // own memory map every 30 s, all day long while the window sits hidden. What they
    // guard against is a page that grows without bound; ours are two fixed pages whose
    // memory follows the history, which the program bounds itself.
    setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
    // The script engine marks in parallel with one helper thread for every further core,
    // started anew for each collection and spinning while it waits for work: a collection
    // after the page has read the history woke the web process tens of times a second.
    // The pages' heap is tens of MB, which one marker thread goes through in the same
    // few milliseconds.
    setenv("JSC_numberOfGCMarkers", "1", 0);
}

}  // namespace tov
