// Starting and ending the application shell.
#pragma once

#include <functional>
#include <string>

#include "context/app_context.h"
#include "core/app_handle.h"
#include "core/outcome.h"
#include "shell/desktop_services.h"
#include "shell/shell_hooks.h"

namespace tov {

// The set-up routine: runs once on the main thread after the windows exist; an error
// text stops the program.
using SetupRoutine = std::function<Outcome(AppHandle& app)>;

struct ShellStart {
    AppContext context;
    DesktopServices services;
    // What the run owns beside the state (core/run_parts.h); whoever starts the shell owns
    // it for the rest of the process.
    RunParts* run_parts = nullptr;
    ShellHooks hooks;
    SetupRoutine setup;
};

// Runs the shell on the calling thread, which becomes the main thread: places the
// managed state, serves the page files, creates the windows of the context that ask to
// be created (hidden ones stay hidden while their pages load), calls the set-up
// routine and runs the event loop until quit_shell. Answers the exit code. A shell that
// cannot start, or a set-up error, stops the program with a message.
int run_shell(ShellStart start);

// Ends the event loop of run_shell with this exit code; any thread.
void quit_shell(int exit_code);

}  // namespace tov
