/*
 * Brings the shell up in two stages and ends it with an exit code. The first stage runs before the
 * event loop: it fills the empty hooks, builds the app handle and prepares the web context. The
 * second is queued as a one-time callback, which creates the windows and then calls the set-up
 * routine inside the running loop. A failure on the way that is treated as fatal ends the process
 * with status 1.
 */
#include "shell/shell_run.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "commands/dispatch_command.h"
#include "core/app_paths.h"
#include "shell/grab_focus.h"
#include "shell/main_thread.h"
#include "shell/page_services.h"
#include "shell/shell_app_handle.h"
#include "shell/shell_state.h"
#include "shell/steady_caret.h"

namespace tov {
namespace {

// Written by quit_shell on whichever thread calls it, read once the loop has ended; the last value
// stored wins, and 0 stands if none was.
std::atomic<int> exit_code_of_shell{0};

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "tovarine: %s\n", message.c_str());
    std::fflush(stderr);
    std::exit(1);
}

// Borrowed by the idle callback from the stack of run_shell, which stays in gtk_main while the
// callback runs.
struct Startup {
    ShellState* shell;
    ShellAppHandle* app;
    SetupRoutine setup;
};

gboolean start_in_loop(gpointer data) {
    auto* s = static_cast<Startup*>(data);
    for (const auto& def : s->shell->context.config.windows) {
        if (!def.create) continue;
        if (!create_shell_window(*s->shell, def)) fatal("running the application failed: cannot create the window " + def.label);
    }
    if (s->setup)
        if (Outcome set_up = s->setup(*s->app); set_up.failed()) fatal("set-up failed: " + set_up.error());
    // Removes the idle source, so windows and set-up are not made twice.
    return G_SOURCE_REMOVE;
}

}  // namespace

int run_shell(ShellStart start) {
    if (!start.run_parts) fatal("running the application failed: the shell was started without its runtime");
    RunParts& run_parts = *start.run_parts;
    mark_main_thread(run_parts.main_loop);
    if (!gtk_init_check(nullptr, nullptr)) fatal("running the application failed: the display cannot be opened");

    // Lives for the rest of the process: the pages and other threads may still reach it
    // while the process ends.
    auto* shell = new ShellState;
    shell->context = std::move(start.context);
    shell->hooks = std::move(start.hooks);
    if (!shell->hooks.check_grant) shell->hooks.check_grant = make_page_grant_check();
    if (!shell->hooks.service_command) shell->hooks.service_command = make_page_service_command(start.services);
    if (!shell->hooks.service_thread) shell->hooks.service_thread = page_service_thread;
    if (!shell->hooks.program_thread) shell->hooks.program_thread = command_thread;
    auto* app = new ShellAppHandle(*shell, start.services, run_parts);
    app->place_state();
    shell->app = app;
    shell->data_folder = [] { return xdg_app_data_folder(); };
    keep_web_caret_steady();
    // Must come before any window: create_shell_window builds its views from the web context and
    // settings made here.
    init_web_context(*shell);
    ignore_grab_focus_changes(*shell);

    Startup startup{shell, app, std::move(start.setup)};
    // The windows and set-up come once the loop runs.
    g_idle_add_full(G_PRIORITY_HIGH, start_in_loop, &startup, nullptr);
    gtk_main();
    mark_main_loop_ended(run_parts.main_loop);
    return exit_code_of_shell.load();
}

void quit_shell(int exit_code) {
    // Stored before the quit is posted, so that run_shell finds it when gtk_main returns.
    exit_code_of_shell = exit_code;
    post_to_main([] { gtk_main_quit(); });
}

}  // namespace tov
