// MCP server speed over real HTTP on 127.0.0.1: a ping round trip on a kept-alive
// connection, a run of sequential requests, and the list tools over a large history.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bench_short.h"
#include "mcp/mcp_server.h"
#include "support/fake_app_handle.h"
#include "support/loopback_socket.h"
#include "listening_server.h"

namespace {

using tov::testing::FakeAppHandle;
using tov::testing::free_port;


// One server for the whole run, with a history of the given size.
struct BenchServer {
    FakeAppHandle app;
    // Members initialise in this order, before the constructor body runs, so the port and token
    // are ready when the server starts.
    std::uint16_t port = free_port();
    std::string token = std::string(64, 'b');

    // The history is filled first and the server started afterwards; the inner block ends the lock
    // in between, so it is not held during start-up.
    explicit BenchServer(std::size_t entries) {
        {
            std::lock_guard<std::mutex> lock(app.shared.mutex);
            auto& s = app.shared.state;
            s.max_history = 100000;
            const char* words[] = {"alpha", "beta", "gamma", "delta", "https://example.com/page", "mail@example.org",
                                   "function f() { return 1; }", "quick brown fox", "lorem ipsum dolor sit amet"};
            tov::History::Entries items;
            items.reserve(entries);
            for (std::size_t i = 0; i < entries; ++i) {
                std::string text = std::string(words[i % 9]) + " entry number " + std::to_string(i);
                // The flag is true for ids 0, 97, 194 and so on: one entry of the 10 in the small
                // history, 1,031 of 100,000.
                items.push_back({i, text, i % 97 == 0, 1700000000 + i, {}});
            }
            s.history.replace(std::move(items));
            // Ids run from 0 to entries - 1, so the first free one is entries: 10 after ids 0 to
            // 9.
            s.next_id = entries;
        }
        if (!tov::bench::start_listening_server(app, port, token)) {
            std::fputs("server did not start\n", stderr);
            // A constructor has no return value to report the failure with, and no benchmark here
            // can run without the server.
            std::abort();
        }
    }
    // Each benchmark takes its own client, outside the timed loop. Without TCP_NODELAY, small
    // writes could be held back and the delay would show up in the figures.
    std::unique_ptr<httplib::Client> client() {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        c->set_read_timeout(30, 0);
        return c;
    }
    // A request that got no response leaves res empty, so it is tested before the status is read.
    // The body is not parsed, which keeps JSON parsing on the client's side out of the timing.
    bool post(httplib::Client& c, const std::string& body) {
        auto res = c.Post("/", {{"Authorization", "Bearer " + token}}, body, "application/json");
        return res && res->status == 200;
    }
};

// Built on the first call and then shared, so a run filtered to the small benchmarks does not pay
// for filling the large history.
BenchServer& small_server() {
    static BenchServer server(10);
    return server;
}
BenchServer& large_server() {
    static BenchServer server(tov::bench::data_size(100000));
    return server;
}

void BM_PingKeptAlive(benchmark::State& state) {
    BenchServer& server = small_server();
    auto c = server.client();
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";
    for (auto _ : state)
        if (!server.post(*c, ping)) state.SkipWithError("ping failed");
}
// The library picks the iteration count for each repetition and prints only the aggregates, such
// as mean and median.
BENCHMARK(BM_PingKeptAlive)->Unit(benchmark::kMicrosecond)->Repetitions(static_cast<int>(tov::bench::rounds(5)))->ReportAggregatesOnly(true);

void BM_ThousandSequentialRequests(benchmark::State& state) {
    BenchServer& server = small_server();
    auto c = server.client();
    const std::string call = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/list\"}";
    for (auto _ : state) {
        int failures = 0;
        // One iteration is 1,000 requests, so a result in milliseconds reads as microseconds per
        // request: 250 ms means 250 us each.
        for (int i = 0; i < 1000; ++i)
            if (!server.post(*c, call)) ++failures;
        if (failures) state.SkipWithError("a request failed");
    }
}
BENCHMARK(BM_ThousandSequentialRequests)->Unit(benchmark::kMillisecond)->Iterations(tov::bench::rounds(3));

void BM_SearchTwoLetters100k(benchmark::State& state) {
    BenchServer& server = large_server();
    auto c = server.client();
    // No generated text has q directly followed by x, so a plain substring match finds nothing and
    // cannot stop early at enough hits.
    const std::string call =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"search_clips\","
        "\"arguments\":{\"query\":\"qx\"}}}";
    for (auto _ : state)
        if (!server.post(*c, call)) state.SkipWithError("search failed");
}
BENCHMARK(BM_SearchTwoLetters100k)->Unit(benchmark::kMillisecond)->Iterations(tov::bench::rounds(20));

void BM_SearchTwoLettersHits100k(benchmark::State& state) {
    BenchServer& server = large_server();
    auto c = server.client();
    const std::string call =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"search_clips\","
        "\"arguments\":{\"query\":\"ea\"}}}";
    for (auto _ : state)
        if (!server.post(*c, call)) state.SkipWithError("search failed");
}
BENCHMARK(BM_SearchTwoLettersHits100k)->Unit(benchmark::kMillisecond)->Iterations(tov::bench::rounds(20));

void BM_ListClipsDefault100k(benchmark::State& state) {
    BenchServer& server = large_server();
    auto c = server.client();
    // The arguments are empty, so the tool's own defaults decide what is listed.
    const std::string call =
        "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"list_clips\",\"arguments\":{}}}";
    for (auto _ : state)
        if (!server.post(*c, call)) state.SkipWithError("list failed");
}
BENCHMARK(BM_ListClipsDefault100k)->Unit(benchmark::kMillisecond)->Iterations(tov::bench::rounds(20));

}  // namespace
