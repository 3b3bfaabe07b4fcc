// The program's start: the desktop services, the managed state, the dispatcher and the
// set-up routine handed to the shell, the application context, and the event loop.
#pragma once

namespace tov {

// Runs the program on the calling thread until "Quit"; ends the process.
[[noreturn]] void run();

}  // namespace tov
