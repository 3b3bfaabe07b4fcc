// No peer can keep the server from others: idle, slow and kept-alive connections,
// heads that never end, and more connections than the server keeps.
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>

#include <atomic>

#include "mcp_test_server.h"

using namespace tov;
using namespace tov::testing;

namespace {

const std::string kPing = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";

// True when the server has closed the connection (waits up to the given time).
bool closed_by_server(int fd, std::chrono::milliseconds within) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(within.count())) <= 0) return false;
    char c;
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

}  // namespace

class AvailabilityTest : public McpServerTest {
protected:
    void SetUp() override {
        McpServerTest::SetUp();
        start_and_wait();
    }
};

TEST_F(AvailabilityTest, IdleSlowAndKeptAlivePeersDelayNoOne) {
    std::vector<int> idle;
    for (int i = 0; i < 50; ++i) idle.push_back(connect_loopback(port));
    std::atomic<bool> done{false};
    std::vector<std::thread> peers;
    // Eight peers without a token that send one header line at a time and never end.
    for (int i = 0; i < 8; ++i) {
        peers.emplace_back([&] {
            int fd = connect_loopback(port);
            std::string start = "POST / HTTP/1.1\r\n";
            ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
            while (!done.load()) {
                std::string line = "X-Slow: 1\r\n";
                ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
            ::close(fd);
        });
    }
    // Eight authorised clients on kept-alive connections, a request every 300 ms.
    std::atomic<int> kept_alive_failures{0};
    for (int i = 0; i < 8; ++i) {
        peers.emplace_back([&] {
            httplib::Client c("127.0.0.1", port);
            c.set_keep_alive(true);
            while (!done.load()) {
                auto res = c.Post("/", {{"Authorization", "Bearer " + token}}, kPing, "application/json");
                if (!res || res->status != 200) kept_alive_failures.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Each ping on a connection of its own: the pool of workers, were they held by
    // connections, would be taken long before.
    std::chrono::steady_clock::duration worst{};
    for (int i = 0; i < 20; ++i) {
        auto started = std::chrono::steady_clock::now();
        HttpReply r = raw_request(port, "POST / HTTP/1.1\r\nAuthorization: Bearer " + token +
                                            "\r\nConnection: close\r\nContent-Length: " + std::to_string(kPing.size()) +
                                            "\r\n\r\n" + kPing);
        worst = std::max(worst, std::chrono::steady_clock::now() - started);
        ASSERT_EQ(r.status, 200) << i;
    }
    done.store(true);
    for (std::thread& t : peers) t.join();
    for (int fd : idle) ::close(fd);
    EXPECT_EQ(kept_alive_failures.load(), 0);
    // Far below any of the peers' timeouts (the slow ones never end on their own).
    EXPECT_LT(worst, std::chrono::seconds(1));
}

TEST_F(AvailabilityTest, AHeadThatNeverEndsIsCutOff) {
    int fd = connect_loopback(port);
    std::string start = "POST / HTTP/1.1\r\n";
    ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    auto started = std::chrono::steady_clock::now();
    bool closed = false;
    // A line every second renews nothing: the head as a whole has its deadline.
    while (!closed && std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
        std::string line = "X-Slow: 1\r\n";
        ::send(fd, line.data(), line.size(), MSG_NOSIGNAL);
        closed = closed_by_server(fd, std::chrono::milliseconds(1000));
    }
    ::close(fd);
    EXPECT_TRUE(closed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

TEST_F(AvailabilityTest, TheLongestIdleConnectionsMakeRoom) {
    std::vector<int> fds;
    for (int i = 0; i < 128; ++i) {
        fds.push_back(connect_loopback(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // a clear order of age
    }
    // A kept connection that has sent half a request is older than the rest but
    // not idle: the idle ones go first.
    std::string half = "POST / HTTP/1.1\r\n";
    ::send(fds[0], half.data(), half.size(), MSG_NOSIGNAL);
    // Past the time in which a connection that has just arrived is never closed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    for (int i = 0; i < 4; ++i) fds.push_back(connect_loopback(port));
    EXPECT_EQ(post(kPing).status, 200);
    EXPECT_FALSE(closed_by_server(fds[0], std::chrono::milliseconds(200)));
    for (int i = 1; i <= 5; ++i) EXPECT_TRUE(closed_by_server(fds[i], std::chrono::milliseconds(2000))) << i;
    for (std::size_t i = 7; i < fds.size(); ++i) EXPECT_FALSE(closed_by_server(fds[i], std::chrono::milliseconds(1))) << i;
    for (int fd : fds) ::close(fd);
}

namespace {

// One request on a kept-alive connection; the status, or 0 when the connection was
// closed or reset before an answer.
int ping_on(int fd, const std::string& token) {
    std::string bytes = "POST / HTTP/1.1\r\nAuthorization: Bearer " + token +
                        "\r\nContent-Length: " + std::to_string(kPing.size()) + "\r\n\r\n" + kPing;
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size())) return 0;
    std::string in;
    char buf[4096];
    while (in.find("\r\n\r\n") == std::string::npos || in.size() < in.find("\r\n\r\n") + 4 + 36) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0) return 0;
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) return 0;
        in.append(buf, static_cast<std::size_t>(n));
    }
    return std::stoi(in.substr(9, 3));
}

}  // namespace

TEST_F(AvailabilityTest, ConnectionsThatHaveJustArrivedAreNeverTheOnesClosed) {
    // 100 kept-alive clients, each served once.
    std::vector<int> busy;
    for (int i = 0; i < 100; ++i) {
        busy.push_back(connect_loopback(port));
        ASSERT_EQ(ping_on(busy.back(), token), 200) << i;
    }
    // Twenty clients connect and take a moment before they send, while the kept-alive
    // ones go on: those are now the more recently active.
    std::vector<int> fresh;
    for (int i = 0; i < 20; ++i) fresh.push_back(connect_loopback(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int fd : busy) ASSERT_EQ(ping_on(fd, token), 200);
    // Twenty-eight more arrive, twenty beyond the limit. The kept-alive ones have
    // presented the token and the new ones are yet to: none is closed for them while the
    // hard bound holds.
    for (int i = 0; i < 28; ++i) fresh.push_back(connect_loopback(port));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int refused = 0;
    for (int fd : fresh)
        if (ping_on(fd, token) != 200) ++refused;
    EXPECT_EQ(refused, 0);
    int closed = 0;
    for (int fd : busy)
        if (closed_by_server(fd, std::chrono::milliseconds(1))) ++closed;
    EXPECT_EQ(closed, 0);  // 148 connections, all kept
    // Now every one has presented the token: the next to arrive makes room among them,
    // the longest idle first.
    int extra = connect_loopback(port);
    EXPECT_EQ(ping_on(extra, token), 200);
    EXPECT_TRUE(closed_by_server(busy[0], std::chrono::milliseconds(1000)));
    closed = 0;
    for (int fd : busy)
        if (closed_by_server(fd, std::chrono::milliseconds(1))) ++closed;
    for (int fd : fresh)
        if (closed_by_server(fd, std::chrono::milliseconds(1))) ++closed;
    EXPECT_EQ(closed, 1);
    ::close(extra);
    for (int fd : busy) ::close(fd);
    for (int fd : fresh) ::close(fd);
}

// A flood of our own user's connections without the token, some sending a request
// (answered 401) and some nothing, three times as many as the server keeps: the
// kept-alive client that has presented the token is never the one closed for them, also
// when it is the longest idle and the flood's first connections have outlived the time
// in which a new connection is never closed.
TEST_F(AvailabilityTest, AFloodWithoutTheTokenLeavesTheKeptAliveClient) {
    int good = connect_loopback(port);
    ASSERT_EQ(ping_on(good, token), 200);
    const std::string no_token = "POST / HTTP/1.1\r\nContent-Length: " + std::to_string(kPing.size()) + "\r\n\r\n" + kPing;
    std::vector<int> flood;
    int failed = 0;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 200; ++i) {
            int fd = connect_loopback(port);
            if (fd < 0) continue;
            if (i % 2 == 0) ::send(fd, no_token.data(), no_token.size(), MSG_NOSIGNAL);
            flood.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(round == 1 ? 2100 : 100));
        if (ping_on(good, token) != 200) {
            ++failed;
            ::close(good);
            good = connect_loopback(port);
            ASSERT_EQ(ping_on(good, token), 200) << round;
        }
    }
    EXPECT_EQ(failed, 0);
    // The flood was bounded all the same: most of it was closed.
    int open = 0;
    for (int fd : flood) {
        char buf[4096];
        ssize_t n;
        while ((n = ::recv(fd, buf, sizeof(buf), MSG_DONTWAIT)) > 0) {
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ++open;
    }
    EXPECT_LE(open, 256);
    for (int fd : flood) ::close(fd);
    ::close(good);
}

TEST_F(AvailabilityTest, AnotherUsersConnectionsAreClosedUnread) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a client under another user id";
    // Another user floods the server with connections, and also knows the token.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
        int served = 0;
        std::vector<int> flood;
        for (int i = 0; i < 300; ++i) {
            int fd = connect_loopback(port);
            if (fd < 0) continue;
            if (i % 30 == 0 && ping_on(fd, token) == 200) ++served;
            flood.push_back(fd);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        for (int fd : flood) ::close(fd);
        ::_exit(served == 0 ? 0 : 1);
    }
    // Our own user's clients are all served meanwhile, each on a connection of its own.
    int failed = 0;
    for (int i = 0; i < 40; ++i) {
        int fd = connect_loopback(port);
        if (ping_on(fd, token) != 200) ++failed;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 3) GTEST_SKIP() << "this machine does not let the test change its user id";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user was served";
    EXPECT_EQ(failed, 0);
}
