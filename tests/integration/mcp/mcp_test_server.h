// A running MCP server thread on a free loopback port with a temporary data folder,
// and the clients the tests talk to it with: a kept-alive HTTP client and raw bytes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <httplib.h>

#include "commands/dispatch_command.h"
#include "core/ports/key_sender.h"
#include "core/state_file.h"
#include "mcp/mcp_approval.h"
#include "mcp/mcp_server.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/loopback_socket.h"

namespace tov::testing {

// Polls until the condition holds or the deadline passes.
inline bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = std::chrono::seconds(10)) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}

// A socket that holds a port, as another program would.
struct PortHolder {
    int fd = -1;
    explicit PortHolder(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        EXPECT_EQ(::listen(fd, 4), 0);
    }
    ~PortHolder() { ::close(fd); }
};

// Records the texts written to it, from any thread; holds nothing to read.
struct RecordingClipboard : FakeClipboard {
    std::mutex mutex;
    std::vector<std::string> recorded;
    std::optional<std::string> fail_with;
    Outcome write_text(const std::string& written_text) override {
        std::lock_guard<std::mutex> lock(mutex);
        if (fail_with) return Outcome::failure(*fail_with);
        recorded.push_back(written_text);
        return Outcome::success();
    }
    Outcome write_files(const std::vector<std::string>&) override { return Outcome::failure("no files here"); }
    Outcome write_image_bmp(std::string_view) override { return Outcome::failure("no pictures here"); }
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }
};

struct CountingKeySender : ports::KeySender {
    std::atomic<int> sent{0};
    void send_paste_keystroke() override { sent.fetch_add(1); }
};

struct HttpReply {
    int status = 0;
    std::string content_type;
    std::string body;
    std::string raw_headers;
};

// Sends bytes as they stand on a new connection and reads one answer.
inline HttpReply raw_request(std::uint16_t port, const std::string& bytes, int timeout_seconds = 10) {
    HttpReply reply;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    timeval tv{timeout_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        return reply;
    }
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string in;
    char buf[8192];
    std::size_t header_end = std::string::npos, need = std::string::npos;
    for (;;) {
        if (header_end != std::string::npos && in.size() >= need) break;
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0) break;
        in.append(buf, static_cast<std::size_t>(n));
        if (header_end == std::string::npos && (header_end = in.find("\r\n\r\n")) != std::string::npos) {
            std::string head = in.substr(0, header_end);
            std::string lower = head;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t cl = lower.find("content-length: ");
            std::size_t length = cl == std::string::npos ? 0 : std::stoul(head.substr(cl + 16));
            need = header_end + 4 + length;
        }
    }
    ::close(fd);
    if (header_end == std::string::npos) return reply;
    reply.raw_headers = in.substr(0, header_end);
    reply.status = std::stoi(reply.raw_headers.substr(9, 3));
    std::string lower = reply.raw_headers;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::size_t ct = lower.find("content-type: ");
    if (ct != std::string::npos) {
        std::size_t end = reply.raw_headers.find("\r\n", ct);
        reply.content_type = reply.raw_headers.substr(ct + 14, end - ct - 14);
    }
    reply.body = in.substr(header_end + 4, need - header_end - 4);
    return reply;
}

class McpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        app.clipboard_impl = &clipboard;
        app.key_sender_impl = &keys;
        port = free_port();
        token = std::string(64, 'a');
        token[10] = '7';
        {
            std::lock_guard<std::mutex> lock(app.shared.mutex);
            app.shared.state.mcp_config.enabled = true;
            app.shared.state.mcp_config.port = port;
            app.shared.state.mcp_config.token = token;
        }
    }
    void TearDown() override {
        client.reset();  // the kept-alive connection ends before the server does
        stop_mcp_server(app);
        EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::seconds(30)));
    }

    std::size_t count_status(const std::string& state, std::uint16_t on_port) {
        std::size_t n = 0;
        for (auto& e : app.events_named("mcp-server-status"))
            if (e.payload["state"] == state && e.payload["port"] == on_port) ++n;
        return n;
    }

    void start_and_wait() {
        start_mcp_server(app, app.shared);
        ASSERT_TRUE(wait_until([&] { return count_status("listening", port) > 0; })) << "no listening event";
    }

    // One JSON-RPC body over the kept-alive client; the reply as it came.
    HttpReply post(const std::string& body, const std::string& with_token = "") {
        if (!client) {
            client = std::make_unique<httplib::Client>("127.0.0.1", port);
            client->set_keep_alive(true);
            client->set_tcp_nodelay(true);
            client->set_read_timeout(30, 0);
        }
        httplib::Headers headers{{"Authorization", "Bearer " + (with_token.empty() ? token : with_token)}};
        auto res = client->Post("/", headers, body, "application/json");
        HttpReply reply;
        if (!res) return reply;
        reply.status = res->status;
        reply.content_type = res->get_header_value("Content-Type");
        reply.body = res->body;
        return reply;
    }

    // The result (or error) of one call, as JSON text.
    std::string rpc(const std::string& method, const std::string& params = "{}", const std::string& id = "1") {
        HttpReply r = post("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"" + method + "\",\"params\":" + params + "}");
        EXPECT_EQ(r.status, 200) << r.body;
        return r.body;
    }

    // The text of a tool result, and whether it was an error.
    std::pair<std::string, bool> call(const std::string& tool, const std::string& arguments = "{}") {
        std::string body = rpc("tools/call", "{\"name\":\"" + tool + "\",\"arguments\":" + arguments + "}");
        auto j = nlohmann::json::parse(body);
        if (!j.contains("result")) return {body, true};
        return {j["result"]["content"][0]["text"].get<std::string>(), j["result"]["isError"].get<bool>()};
    }

    void add_entry(std::uint64_t id, const std::string& text, bool pinned = false,
                   std::vector<std::string> tags = {}, std::uint64_t created_at = 1700000000) {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.history.edit(
            [&](History::Entries& items) { items.push_back({id, text, pinned, created_at, std::move(tags)}); });
        if (app.shared.state.next_id <= id) app.shared.state.next_id = id + 1;
    }

    template <class F>
    void with_state(F f) {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        f(app.shared.state);
    }

    FakeAppHandle app;
    RecordingClipboard clipboard;
    CountingKeySender keys;
    std::uint16_t port = 0;
    std::string token;
    std::unique_ptr<httplib::Client> client;
};

// A server started before each test (a test that shortens the approval wait does so on
// its own handle's run parts).
class StartedMcpServerTest : public McpServerTest {
protected:
    void SetUp() override {
        McpServerTest::SetUp();
        start_and_wait();
    }
};

}  // namespace tov::testing
