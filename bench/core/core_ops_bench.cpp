// Figures for the history commands over a large history (100,000 entries of about
// 200 characters). Targets, in milliseconds: get_history 100, get_stats 100,
// export_history as JSON 400, the history's save 100, load_history 250.
//
// Each figure comes with the page faults per iteration. The allocator runs with the
// program's own settings (freed memory stays in the process), as in the program.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench_short.h"
#include "core/allocator_tuning.h"
#include "core/history_export.h"
#include "core/history_file.h"
#include "core/history_ops.h"
#include "core/usage_stats.h"
#include "support/fake_app_handle.h"

namespace {

using tov::ClipItem;

const std::size_t kEntries = tov::bench::data_size(100000);

std::vector<ClipItem> large_history() {
    static const std::vector<std::string> starts = {
        "https://example.org/some/long/path?query=",
        "const value = compute(items) => ",
        "Meeting notes \xE2\x80\x94 caf\xC3\xA9 with the team, \xC3\xBC" "ber alles: ",
        "someone@example.com ",
        "Plain words copied from a page, with \"quotes\" and a tab\there: ",
    };
    std::vector<ClipItem> items;
    items.reserve(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        ClipItem c;
        c.id = i;
        c.text = starts[i % starts.size()];
        while (c.text.size() < 200) c.text += " entry " + std::to_string(i) + " line\n";
        c.pinned = i % 97 == 0;
        c.created_at = 1'700'000'000 + i;
        if (i % 5 == 0) c.tags = {"work", "tag" + std::to_string(i % 13)};
        items.push_back(std::move(c));
    }
    return items;
}

struct Fixture {
    tov::testing::FakeAppHandle app;
    Fixture() { app.shared.state.history.replace(large_history()); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Page faults per iteration are printed beside the target: on a busy virtual machine
// first-touch faults of fresh memory can cost more than the work itself.
class Figures {
public:
    Figures(benchmark::State& state, double target_ms)
        : state_(state), target_ms_(target_ms), faults_(minor_faults()) {}
    ~Figures() {
        state_.counters["target_ms"] = target_ms_;
        state_.counters["faults"] = benchmark::Counter(static_cast<double>(minor_faults() - faults_),
                                                       benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    double target_ms_;
    long faults_;
};

// The page's answer right after a change of the history, when it is not made yet: the
// history copied under the lock, sorted and encoded.
std::shared_ptr<const std::string> fresh_history_answer(tov::SharedState& shared) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.state.history.edit([](tov::History::Entries&) {});
    }
    return tov::get_history_answer(shared).text;
}

void BM_GetHistoryForThePage(benchmark::State& state) {
    auto& f = fixture();
    // One untimed call first: as the first benchmark it would otherwise time the
    // process's first touch of the memory the answer needs.
    benchmark::DoNotOptimize(fresh_history_answer(f.app.shared));
    Figures figures(state, 100);
    for (auto _ : state) {
        std::shared_ptr<const std::string> json = fresh_history_answer(f.app.shared);
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_GetHistoryForThePage)->Unit(benchmark::kMillisecond);

void BM_GetStats(benchmark::State& state) {
    auto& f = fixture();
    Figures figures(state, 100);
    for (auto _ : state) {
        std::string json = tov::usage_stats_to_json(tov::get_stats(f.app.shared, f.app.own_run_parts.clock));
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_GetStats)->Unit(benchmark::kMillisecond);

void BM_ExportHistoryJson(benchmark::State& state) {
    auto& f = fixture();
    Figures figures(state, 400);
    for (auto _ : state) {
        tov::CommandResult r = tov::export_history("json", f.app, f.app.shared);
        if (!r.ok) state.SkipWithError("export failed");
    }
}
BENCHMARK(BM_ExportHistoryJson)->Unit(benchmark::kMillisecond);

// The export's encoding alone, without the write to disk.
void BM_PrettyJsonEncoding(benchmark::State& state) {
    auto& f = fixture();
    Figures figures(state, 0);
    for (auto _ : state) {
        std::string json = tov::history_to_pretty_json(f.app.shared.state.history.items());
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_PrettyJsonEncoding)->Unit(benchmark::kMillisecond);

// The write of the copy a change of the history takes under the lock.
void BM_SaveHistory(benchmark::State& state) {
    auto& f = fixture();
    const auto copy = std::make_shared<const tov::History::Entries>(f.app.shared.state.history.items());
    Figures figures(state, 100);
    for (auto _ : state) tov::write_state(tov::take_state_write(f.app, tov::kHistoryFile, copy));
}
BENCHMARK(BM_SaveHistory)->Unit(benchmark::kMillisecond);

// The history file's encoding alone, without the write and flush to disk.
void BM_HistoryFileEncoding(benchmark::State& state) {
    auto& f = fixture();
    Figures figures(state, 0);
    for (auto _ : state) {
        std::string json = tov::history_to_json(f.app.shared.state.history.items());
        benchmark::DoNotOptimize(json);
    }
}
BENCHMARK(BM_HistoryFileEncoding)->Unit(benchmark::kMillisecond);

void BM_LoadHistory(benchmark::State& state) {
    auto& f = fixture();
    tov::save_state(f.app, tov::kHistoryFile, f.app.shared.state.history.items());
    Figures figures(state, 250);
    for (auto _ : state) {
        std::vector<ClipItem> items = tov::load_history(f.app);
        if (items.size() != kEntries) state.SkipWithError("the history did not load whole");
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(BM_LoadHistory)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    tov::tune_allocator_for_large_history();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
