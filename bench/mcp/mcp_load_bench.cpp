// A ping round trip while the server is loaded the way one client can load it: a
// client that sends 20,000-call batches one after another, another that sends batches of
// 1,000 large reads, and 8 calls that wait for the user's approval, unanswered. Prints
// the median and the worst of 200 pings (TOV_BENCH_SHORT=1: 20 pings).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "mcp/mcp_server.h"
#include "support/fake_app_handle.h"
#include "support/loopback_socket.h"
#include "listening_server.h"

namespace {

using Clock = std::chrono::steady_clock;

// Clip ids cycle from 1 to entries, which therefore must not be 0. With 200 entries, call 199 asks
// for clip 200 and call 200 for clip 1 again, so 1,000 calls read each clip five times. Zero calls
// give "[]".
std::string batch(std::size_t calls, const char* tool, std::size_t entries) {
    std::string body = "[";
    for (std::size_t i = 0; i < calls; ++i) {
        body += i ? "," : "";
        body += "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"method\":\"tools/call\",\"params\":{\"name\":\"" +
                tool + "\",\"arguments\":{\"id\":" + std::to_string(1 + i % entries) + "}}}";
    }
    return body + "]";
}

// The timeouts are long because a batch may take a while to answer and an approval call gets no
// answer until the server stops.
std::unique_ptr<httplib::Client> client_on(std::uint16_t port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    c->set_read_timeout(120, 0);
    c->set_write_timeout(120, 0);
    return c;
}

}  // namespace

int main() {
    bool short_run = std::getenv("TOV_BENCH_SHORT") && std::string(std::getenv("TOV_BENCH_SHORT")) == "1";
    const int pings = short_run ? 20 : 200;
    const std::size_t entries = 200;

    tov::testing::FakeAppHandle app;
    std::uint16_t port = tov::testing::free_port();
    std::string token(64, 'd');
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        auto& s = app.shared.state;
        s.mcp_config.require_approval["delete_clip"] = true;
        tov::History::Entries items;
        // Ids start at 1 to match those batch() asks for. Each text is 20,000 times one letter: id
        // 1 gives 'b', id 26 gives 'a'.
        for (std::uint64_t id = 1; id <= entries; ++id)
            items.push_back({id, std::string(20000, static_cast<char>('a' + id % 26)), false, 1700000000, {}});
        s.history.replace(std::move(items));
        s.next_id = entries + 1;
    }
    if (!tov::bench::start_listening_server(app, port, token)) {
        std::fputs("server did not start\n", stderr);
        return 1;
    }
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    std::atomic<bool> done{false};
    std::vector<std::thread> load;
    // Call i asks to delete clip i + 1 and blocks in Post. i is captured by value because the loop
    // goes on changing it.
    for (int i = 0; i < 8; ++i)
        load.emplace_back([&, i] {
            auto c = client_on(port);
            std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"delete_clip\","
                               "\"arguments\":{\"id\":" + std::to_string(i + 1) + "}}}";
            c->Post("/", auth, body, "application/json");
        });
    // Waits up to 5 s (500 times 10 ms) for all eight requests to be pending, then goes on either
    // way.
    for (int i = 0; i < 500 && app.events_named("mcp-approval-request").size() < 8; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string big = batch(20000, "get_clip", entries);
    const std::string reads = batch(1000, "get_clip", entries);
    // The threads hold pointers to big and reads, so both strings must live until the join below.
    // done is checked only between posts, so a batch already sent is waited for.
    for (const std::string* body : {&big, &reads})
        load.emplace_back([&, body] {
            auto c = client_on(port);
            while (!done.load()) c->Post("/", auth, *body, "application/json");
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The pings have a connection of their own, so they do not queue behind a batch on the same
    // one.
    auto client = client_on(port);
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";
    std::vector<double> ms;
    int failures = 0;
    for (int i = 0; i < pings; ++i) {
        auto started = Clock::now();
        auto res = client->Post("/", auth, ping, "application/json");
        // Failed pings are timed too, so ms holds one value per ping and is never empty when the
        // median is taken: index 100 of 200, or 10 of 20.
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!res || res->status != 200) ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(short_run ? 5 : 15));
    }
    // Set before the server stops, so that the batch threads leave their loops instead of posting
    // again.
    done.store(true);
    std::sort(ms.begin(), ms.end());
    std::printf("ping while 20,000-call batches, batches of 1,000 large reads and 8 unanswered approvals run, "
                "%d round trips: median %.3f ms, worst %.3f ms, %d failed (target: median <= 1 ms, worst <= 100 ms)\n",
                pings, ms[ms.size() / 2], ms.back(), failures);
    std::fflush(stdout);
    // Stopping refuses the approvals that still wait.
    tov::stop_mcp_server(app);
    // Must follow the stop: joined earlier, the approval threads would still be blocked in Post.
    // They also use locals of main by reference, so they have to end before it returns.
    for (std::thread& t : load) t.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Only failed pings change the exit code; missing the printed targets does not.
    return failures == 0 ? 0 : 1;
}
