// Included by program_bench.cpp inside its namespace, after its helpers: the second start
// as a desktop shortcut bound to the command makes it (`tovarine` again), from its exec
// to the list drawn, and to the moment the later start ended, having told the running
// instance. Five sessions of six shows each, the page loaded (TOV_BENCH_SHORT=1: one
// session of two).
#pragma once

// Starts the command once more with the running program's home, as the desktop would.
pid_t start_later(const Program& program, const char* binary) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("HOME", program.home.c_str(), 1);
        setenv("XDG_DATA_HOME", (program.home / ".local/share").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (program.home / ".config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (program.home / ".cache").c_str(), 1);
        if (!std::freopen((program.home / "later.log").c_str(), "a", stdout)) _exit(126);
        dup2(fileno(stdout), STDERR_FILENO);
        execl(binary, binary, static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int run_second_starts(const char* binary) {
    const bool quick = short_run();
    const std::size_t entries = quick ? 1000 : 10000;
    Screen screen;
    if (!screen.display) return 1;
    std::vector<double> drawn, told;
    int failed = 0;
    for (int session = 0; session < (quick ? 1 : 5); ++session) {
        Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 200); });
        if (!program.start_and_wait(binary, 60s)) return 1;
        std::this_thread::sleep_for(5s);  // the page has loaded, as when a user presses later
        for (int n = 0; n < (quick ? 2 : 6); ++n) {
            const Clock::time_point t0 = Clock::now();
            pid_t later = start_later(program, binary);
            std::atomic<double> ended_ms{-1};
            int status = -1;
            std::thread waiter([&] {
                waitpid(later, &status, 0);
                ended_ms.store(ms_since(t0));
            });
            std::optional<double> shown = until_marker(screen, true, t0, 20s);
            waiter.join();
            if (shown) drawn.push_back(*shown);
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) told.push_back(ended_ms.load());
            else ++failed;
            // Hidden: unmapped, not only a frame without the marker, before the next start
            // toggles again.
            const Window history_window = active_window(screen.display);
            screen.key({XK_Escape});
            until_no_marker(screen, 10s);
            wait_until_false(
                [&] {
                    XWindowAttributes a{};
                    return XGetWindowAttributes(screen.display, history_window, &a) && a.map_state == IsViewable;
                },
                10s);
            std::this_thread::sleep_for(400ms);
        }
    }
    std::printf("second start (the command again, %zu entries): exec to the list drawn %s (target median 90 ms, worst "
                "200 ms); exec to the later start's end, the running instance told: %s; %d later starts failed\n",
                entries, figures(drawn).c_str(), figures(told).c_str(), failed);
    return failed == 0 ? 0 : 1;
}
