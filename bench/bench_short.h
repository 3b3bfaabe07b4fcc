// TOV_BENCH_SHORT=1 runs each benchmark once on small data: CI uses it to check that
// every benchmark still builds and runs, without waiting for real figures.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string_view>

namespace tov::bench {

inline bool short_mode() {
    const char* v = std::getenv("TOV_BENCH_SHORT");
    return v && *v && std::string_view(v) != "0";
}

// The number of entries of a data set: full, or at most 1,000 in short mode.
inline std::size_t data_size(std::size_t full) { return short_mode() ? std::min<std::size_t>(full, 1000) : full; }

// The rounds of a benchmark with a fixed count: one in short mode.
inline benchmark::IterationCount rounds(benchmark::IterationCount full) { return short_mode() ? 1 : full; }

}  // namespace tov::bench
