// Runs the shell with the program's pages in both windows and no program behind them;
// prints "ready" once both pages have loaded, then idles until it is ended.
#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "context/app_context.h"
#include "context/generated_pages.h"
#include "shell/main_thread.h"
#include "shell/shell_app_handle.h"
#include "shell/shell_run.h"
#include "shell/shell_state.h"

int main(int argc, char** argv) {
    // "--show": show both windows once loaded, to look at them.
    static bool show = argc > 1 && std::string_view(argv[1]) == "--show";
    // Its own run, kept to the end of the process (threads still reach it then).
    static tov::RunParts* const run_parts = new tov::RunParts;
    tov::ShellStart start;
    start.run_parts = run_parts;
    start.context = tov::build_context_on_own_thread(tov::generated_page_files());
    start.setup = [](tov::AppHandle& app) -> tov::Outcome {
        auto* shell_app = dynamic_cast<tov::ShellAppHandle*>(&app);
        std::thread([shell_app] {
            for (;;) {
                const bool loaded = tov::run_on_main(shell_app->run_parts().main_loop, [shell_app] {
                    auto& windows = shell_app->shell().windows;
                    if (windows.size() < 2) return false;
                    for (auto& w : windows)
                        if (!w->view || webkit_web_view_is_loading(w->view)) return false;
                    return true;
                }).value_or(false);
                if (loaded) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (show) {
                shell_app->show_window("settings");
                shell_app->show_window("main");
                shell_app->focus_window("main");
            }
            std::printf("ready\n");
            std::fflush(stdout);
        }).detach();
        return tov::Outcome::success();
    };
    return tov::run_shell(std::move(start));
}
