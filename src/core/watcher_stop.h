// Ending the clipboard watcher on Quit: the watcher looks for a stop after each wait
// between passes (that wait is bounded to one interval).
#pragma once

#include <chrono>

namespace tov {

// Asks the watcher to end after the pass under way; any thread.
void request_watcher_stop();

// Forgets an earlier stop, so that a watcher started later runs again (tests start
// several in one process).
void clear_watcher_stop();

// True once a stop has been asked for.
bool watcher_stop_requested();

// The watcher notes its start and end so that Quit can wait for a pass under way.
void note_watcher_running(bool running);

// True once no watcher runs any more (or none ever ran); false at the limit.
bool wait_for_watcher_end(std::chrono::milliseconds limit);

}  // namespace tov
