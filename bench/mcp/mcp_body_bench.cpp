// What one hostile request body costs the real server: the time of a ping whose
// parameters hold 10,000 to 650,000 keys (up to the 8 MB body bound), and the memory
// that four 8 MB bodies of 500-deep arrays take while they are read at once. Prints a
// table; ends 1 when a row misses its target (TOV_BENCH_SHORT=1: the first rows only).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include "mcp/mcp_http.h"
#include "mcp/mcp_server.h"
#include "support/fake_app_handle.h"
#include "support/loopback_socket.h"
#include "listening_server.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string ping_with_keys(std::size_t keys) {
    std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":{";
    for (std::size_t i = 0; i < keys; ++i) {
        body += i ? ",\"k" : "\"k";
        body += std::to_string(i);
        body += "\":0";
    }
    return body + "}}";
}

// As many 500-deep arrays as fit in the body bound.
std::string ping_with_deep_arrays() {
    const std::string deep = std::string(500, '[') + std::string(500, ']');
    std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":[";
    while (body.size() + deep.size() + 3 < tov::kMaxBodyBytes) {
        if (body.back() != '[') body += ',';
        body += deep;
    }
    return body + "]}";
}

std::size_t rss_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
    return 0;
}

// One POST over a plain socket, the body sent from the caller's string: the client keeps
// no copy of its own, so the growth of this process is the server's.
int post_without_copy(std::uint16_t port, const std::string& token, const std::string& body) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = tov::testing::loopback_address(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return 0;
    }
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n";
    bool sent = true;
    for (const std::string* part : {&head, &body}) {
        std::size_t done = 0;
        while (sent && done < part->size()) {
            ssize_t n = ::send(fd, part->data() + done, part->size() - done, MSG_NOSIGNAL);
            sent = n > 0;
            if (sent) done += static_cast<std::size_t>(n);
        }
    }
    char reply[64] = {};
    ssize_t n = sent ? ::recv(fd, reply, sizeof reply - 1, MSG_WAITALL) : 0;
    ::close(fd);
    int status = 0;
    if (n > 12) std::sscanf(reply, "HTTP/1.1 %d", &status);
    return status;
}

std::unique_ptr<httplib::Client> client_on(std::uint16_t port) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
    c->set_keep_alive(true);
    c->set_read_timeout(120, 0);
    c->set_write_timeout(120, 0);
    return c;
}

}  // namespace

int main() {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
    const bool short_run = std::getenv("TOV_BENCH_SHORT") && std::string(std::getenv("TOV_BENCH_SHORT")) == "1";
    tov::testing::FakeAppHandle app;
    std::uint16_t port = tov::testing::free_port();
    const std::string token(64, 'd');
    if (!tov::bench::start_listening_server(app, port, token)) {
        std::fputs("server did not start\n", stderr);
        return 1;
    }
    const httplib::Headers auth{{"Authorization", "Bearer " + token}};
    bool missed = false;

    // Linear reading: the time per megabyte stays about the same from row to row.
    std::printf("keys in one ping | body MB | answer ms | ms per MB\n");
    std::vector<std::size_t> rows = {10000, 50000, 100000, 200000, 650000};
    if (short_run) rows.resize(2);
    auto client = client_on(port);
    for (std::size_t keys : rows) {
        const std::string body = ping_with_keys(keys);
        auto started = Clock::now();
        auto res = client->Post("/", auth, body, "application/json");
        double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        double mb = static_cast<double>(body.size()) / 1e6;
        bool answered = res && res->status == 200 && res->body.find("\"result\":{}") != std::string::npos;
        std::printf("%16zu | %7.2f | %9.1f | %9.1f%s\n", keys, mb, ms, ms / mb, answered ? "" : "  (not answered)");
        // Target: an 8 MB body answered within 2 s, whatever its keys.
        if (!answered || ms > 2000.0) missed = true;
    }

    // Memory: four 8 MB bodies at once; the peak growth of the process against the bodies.
    const std::string deep = ping_with_deep_arrays();
    const std::size_t before = rss_bytes();
    std::atomic<std::size_t> peak{before};
    std::atomic<bool> sending{true};
    std::thread sampler([&] {
        while (sending.load()) {
            peak.store(std::max(peak.load(), rss_bytes()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const int senders = short_run ? 1 : 4;
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    auto started = Clock::now();
    for (int i = 0; i < senders; ++i)
        clients.emplace_back([&] {
            if (post_without_copy(port, token, deep) == 200) answered.fetch_add(1);
        });
    for (std::thread& t : clients) t.join();
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    sending.store(false);
    sampler.join();
    const double grown = static_cast<double>(peak.load() - before);
    const double per_body = grown / senders / static_cast<double>(deep.size());
    std::printf("%d bodies of 500-deep arrays (%.2f MB each) at once: RSS %.0f -> %.0f MiB, %.1f x each body, "
                "%.0f ms, %d answered (target: at most 14 x each body: the reading's bound of 8 x and 4 MiB, and the "
                "body's own copies in the HTTP layer)\n",
                senders, static_cast<double>(deep.size()) / 1e6, before / 1048576.0, peak.load() / 1048576.0, per_body,
                ms, answered.load());
    if (answered.load() != senders || per_body > 14.0) missed = true;

    tov::stop_mcp_server(app);
    return missed ? 1 : 0;
}
