// Watcher passes: one that records a new text into a history of 100,000 entries
// (re-copy scan, trim, copy, save; target at most 150 ms), and one that finds the
// clipboard unchanged (target at most 2 ms of CPU). The unchanged pass is measured with
// the in-memory clipboard that cannot tell changes (every pass reads and compares) and,
// when $DISPLAY is set, with the real X11 clipboard, whose owner notices let the pass
// skip the reading (the program itself owning it, so the owner's CPU counts too).
// Last, how often the thread serving our own clipboard content wakes while nobody asks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench_short.h"
#include "core/allocator_tuning.h"
#include "core/clipboard_watcher.h"
#include "core/clipboard_write.h"
#include "core/ports/foreground_app.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_foreground_app.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/thread_runs.h"
#include "support/fixed_foreground.h"

namespace {

using namespace tov;

void fill_history(testing::FakeAppHandle& app, std::size_t n) {
    auto& s = app.shared.state;
    s.max_history = n;
    tov::History::Entries items;
    for (std::size_t i = 0; i < n; ++i)
        items.push_back({i, "history entry number " + std::to_string(i) + " with some ordinary text", i % 50 == 0,
                         1700000000 + i, i % 10 == 0 ? std::vector<std::string>{"tag"} : std::vector<std::string>{}});
    s.history.replace(std::move(items));
    s.next_id = n;
    s.excluded_apps = {"keepass", "1password"};
}

void BM_PassRecordsNewTextInto100k(benchmark::State& state) {
    testing::FakeAppHandle app;
    testing::FakeClipboard clipboard;
    testing::FixedForeground foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    fill_history(app, tov::bench::data_size(100000));
    WatcherMemory memory;
    std::uint64_t n = 0;
    for (auto _ : state) {
        clipboard.text = "a new copy " + std::to_string(n++);
        if (clipboard_watch_pass(app, memory) != PassOutcome::Added) state.SkipWithError("not recorded");
    }
}
BENCHMARK(BM_PassRecordsNewTextInto100k)->Unit(benchmark::kMillisecond)->Iterations(tov::bench::rounds(20));

void BM_PassUnchangedInMemory(benchmark::State& state) {
    testing::FakeAppHandle app;
    testing::FakeClipboard clipboard;
    testing::FixedForeground foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    fill_history(app, tov::bench::data_size(100000));
    clipboard.text = "the same text";
    app.shared.state.last_text = "the same text";
    WatcherMemory memory;
    for (auto _ : state)
        if (clipboard_watch_pass(app, memory) != PassOutcome::Unchanged) state.SkipWithError("not unchanged");
}
BENCHMARK(BM_PassUnchangedInMemory)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void BM_PassUnchangedX11(benchmark::State& state) {
    testing::FakeAppHandle app;
    platform::X11Clipboard clipboard;
    platform::X11ForegroundApp foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    fill_history(app, tov::bench::data_size(100000));
    if (write_to_clipboard(app, app.shared, "the same text").failed()) {
        state.SkipWithError("the clipboard cannot be written");
        return;
    }
    WatcherMemory memory;
    clipboard_watch_pass(app, memory);  // takes the skip flag
    // Once the notice of our own take-over has come and the content was read, a pass
    // finds the clipboard unchanged without asking the owner anything.
    for (int i = 0; i < 100 && clipboard_watch_pass(app, memory) != PassOutcome::Idle; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (auto _ : state)
        if (clipboard_watch_pass(app, memory) != PassOutcome::Idle) state.SkipWithError("not unchanged");
}

// The thread that serves our clipboard content while nobody asks for it: how often the
// process's other threads run in a span of quiet (target at most 1 in 3 s).
void BM_ServingX11WhileNobodyAsks(benchmark::State& state) {
    testing::FakeAppHandle app;
    platform::X11Clipboard clipboard;
    app.clipboard_impl = &clipboard;
    if (write_to_clipboard(app, app.shared, "served while idle").failed()) {
        state.SkipWithError("the clipboard cannot be written");
        return;
    }
    // The hand-over settles before the first span.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto span = tov::bench::short_mode() ? std::chrono::seconds(1) : std::chrono::seconds(3);
    double worst = 0, total = 0;
    for (auto _ : state) {
        const auto before = testing::runs_of_other_threads();
        std::this_thread::sleep_for(span);
        const double woke = static_cast<double>(testing::runs_of_other_threads() - before);
        worst = std::max(worst, woke);
        total += woke;
    }
    state.counters["wakeups_per_span"] = total / static_cast<double>(state.iterations());
    state.counters["worst_span"] = worst;
}

}  // namespace

int main(int argc, char** argv) {
    tov::tune_allocator_for_large_history();
    if (std::getenv("DISPLAY"))
        benchmark::RegisterBenchmark("BM_PassUnchangedX11", BM_PassUnchangedX11)
            ->Unit(benchmark::kMicrosecond)
            ->MeasureProcessCPUTime();
    if (std::getenv("DISPLAY"))
        benchmark::RegisterBenchmark("BM_ServingX11WhileNobodyAsks", BM_ServingX11WhileNobodyAsks)
            ->Unit(benchmark::kSecond)
            ->UseRealTime()
            ->Iterations(tov::bench::rounds(5));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
