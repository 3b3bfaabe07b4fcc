// Ending the clipboard watcher on Quit: the watcher waits between passes through
// watcher_pause, which ends early once a stop is asked for.
#pragma once

#include <chrono>

namespace tov {

// Asks the watcher to end after the pass under way; any thread.
void request_watcher_stop();

// Forgets an earlier stop, so that a watcher started later runs again (tests start
// several in one process).
void clear_watcher_stop();

// The watcher's wait between passes: sleeps up to `length`; true when it must end.
bool watcher_pause(std::chrono::milliseconds length);

// The watcher notes its start and end so that Quit can wait for a pass under way.
void note_watcher_running(bool running);

// True once no watcher runs any more (or none ever ran); false at the limit.
bool wait_for_watcher_end(std::chrono::milliseconds limit);

}  // namespace tov
