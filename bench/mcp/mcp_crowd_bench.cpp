// A ping round trip while other peers crowd the server: 50 connections that send
// nothing and 8 that send a header line now and then without ever finishing. Prints
// the median and the worst of 200 pings (TOV_BENCH_SHORT=1: 20 pings, 10 idle peers).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

using tov::testing::connect_loopback;
using tov::testing::free_port;

using Clock = std::chrono::steady_clock;



// One header line every half second; when the server cuts the head off, it starts again.
void slow_peer(std::uint16_t port, const std::atomic<bool>& done) {
    while (!done.load()) {
        int fd = connect_loopback(port);
        std::string start = "POST / HTTP/1.1\r\n";
        bool open = fd >= 0 && ::send(fd, start.data(), start.size(), MSG_NOSIGNAL) > 0;
        while (open && !done.load()) {
            std::string line = "X-Slow: 1\r\n";
            open = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        if (fd >= 0) ::close(fd);
    }
}

}  // namespace

int main() {
    bool short_run = std::getenv("TOV_BENCH_SHORT") && std::string(std::getenv("TOV_BENCH_SHORT")) == "1";
    const int pings = short_run ? 20 : 200;
    const int idle_peers = short_run ? 10 : 50;
    const int slow_peers = 8;

    tov::testing::FakeAppHandle app;
    std::uint16_t port = free_port();
    std::string token(64, 'c');
    if (!tov::bench::start_listening_server(app, port, token)) {
        std::fputs("server did not start\n", stderr);
        return 1;
    }

    std::vector<int> idle;
    for (int i = 0; i < idle_peers; ++i) idle.push_back(connect_loopback(port));
    std::atomic<bool> done{false};
    std::vector<std::thread> slow;
    for (int i = 0; i < slow_peers; ++i) slow.emplace_back([&] { slow_peer(port, done); });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(30, 0);
    const std::string ping = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";
    std::vector<double> ms;
    int failures = 0;
    for (int i = 0; i < pings; ++i) {
        auto started = Clock::now();
        auto res = client.Post("/", {{"Authorization", "Bearer " + token}}, ping, "application/json");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!res || res->status != 200) ++failures;
        // Spread over a few seconds, so the slow peers send meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(short_run ? 5 : 15));
    }
    done.store(true);
    for (std::thread& t : slow) t.join();
    for (int fd : idle) ::close(fd);

    std::sort(ms.begin(), ms.end());
    std::printf("ping with %d idle and %d slow connections open, %d round trips: median %.3f ms, worst %.3f ms, "
                "%d failed (target: median <= 1 ms, worst <= 100 ms)\n",
                idle_peers, slow_peers, pings, ms[ms.size() / 2], ms.back(), failures);
    tov::stop_mcp_server(app);
    tov::wait_for_mcp_server_end(app, std::chrono::seconds(3));
    return failures == 0 ? 0 : 1;
}
