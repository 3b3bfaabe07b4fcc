// Clients that try to take the server from others or to make it spend without bound:
// repeated Origin headers, batches beyond their bounds, calls that wait for the user
// in numbers. Raw bytes for the requests, a kept-alive client for the others' pings.
#include <sys/wait.h>

#include <future>
#include <set>

#include "mcp_test_server.h"

using namespace tov;
using namespace tov::testing;

namespace {

const std::string kPing = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";

std::string post_bytes(const std::string& token, const std::string& body, const std::string& extra_headers = "") {
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n" + extra_headers +
           "Content-Type: application/json\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

std::string call_body(int id, const std::string& tool, const std::string& arguments) {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"tools/call\",\"params\":{\"name\":\"" +
           tool + "\",\"arguments\":" + arguments + "}}";
}

std::string batch_of(std::size_t n, const std::function<std::string(std::size_t)>& message) {
    std::string body = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) body += ',';
        body += message(i);
    }
    return body + "]";
}

}  // namespace

class HostileClientsTest : public StartedMcpServerTest {
protected:
    // The worst round trip of a few pings on a kept-alive client.
    std::chrono::milliseconds worst_ping(int rounds) {
        std::chrono::steady_clock::duration worst{};
        for (int i = 0; i < rounds; ++i) {
            auto started = std::chrono::steady_clock::now();
            HttpReply r = post(kPing);
            worst = std::max(worst, std::chrono::steady_clock::now() - started);
            EXPECT_EQ(r.status, 200) << r.body;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(worst);
    }
};

TEST_F(HostileClientsTest, RequestsBeyondTheBoundsAreRefusedClearly) {
    for (std::uint64_t id = 1; id <= 200; ++id) add_entry(id, std::string(100000, static_cast<char>('a' + id % 26)));
    struct Case {
        const char* name;
        std::string bytes;
        int status;
        std::function<void(const std::string& body)> check;
    };
    auto is_refusal = [](const std::string& text) {
        return [text](const std::string& body) { EXPECT_EQ(body, text); };
    };
    const Case cases[] = {
        // Repeated Origin fields: the one a browser sent cannot be told from the one added.
        {"two origins, the foreign one last", post_bytes(token, kPing, "Origin: http://localhost\r\nOrigin: https://evil.example\r\n"),
         403, is_refusal("forbidden origin")},
        {"two origins, the foreign one first", post_bytes(token, kPing, "Origin: https://evil.example\r\nOrigin: http://localhost\r\n"),
         403, is_refusal("forbidden origin")},
        {"two allowed origins", post_bytes(token, kPing, "Origin: http://localhost\r\norigin: http://127.0.0.1\r\n"), 403,
         is_refusal("forbidden origin")},
        {"one allowed origin", post_bytes(token, kPing, "Origin: http://localhost:3000\r\n"), 200,
         is_refusal("{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}")},
        // More calls than a batch may hold: refused whole, nothing carried out.
        {"a batch of 20,000 pings", post_bytes(token, batch_of(20000, [](std::size_t i) {
             return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}";
         })),
         200,
         is_refusal("{\"error\":{\"code\":-32600,\"message\":\"batch too large: at most 1000 calls in one request\"},"
                    "\"id\":null,\"jsonrpc\":\"2.0\"}")},
        {"a batch of 1,001 additions", post_bytes(token, batch_of(1001, [](std::size_t i) {
             return call_body(static_cast<int>(i), "add_clip", "{\"text\":\"x\"}");
         })),
         200, [](const std::string& body) { EXPECT_NE(body.find("batch too large"), std::string::npos) << body.substr(0, 200); }},
        // The whole bound: every call answered.
        {"a batch of 1,000 pings", post_bytes(token, batch_of(1000, [](std::size_t i) {
             return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(i) + ",\"method\":\"ping\"}";
         })),
         200, [](const std::string& body) {
             auto answers = nlohmann::json::parse(body);
             ASSERT_EQ(answers.size(), 1000u);
             EXPECT_EQ(answers[999]["id"], 999);
         }},
        // An answer that would grow beyond its bound: the calls past it are not carried
        // out, and each says why under its own id.
        {"a batch of 1,000 large reads", post_bytes(token, batch_of(1000, [](std::size_t i) {
             return call_body(static_cast<int>(i), "get_clip", "{\"id\":" + std::to_string(1 + i % 200) + "}");
         })),
         200, [](const std::string& body) {
             EXPECT_LE(body.size(), 16u * 1024u * 1024u + 1000u * 200u);
             auto answers = nlohmann::json::parse(body);
             ASSERT_EQ(answers.size(), 1000u);
             EXPECT_TRUE(answers[0].contains("result"));
             EXPECT_EQ(answers[999]["id"], 999);
             EXPECT_EQ(answers[999]["error"]["code"], -32000);
             EXPECT_NE(answers[999]["error"]["message"].get<std::string>().find("not carried out"), std::string::npos);
         }},
    };
    for (const Case& c : cases) {
        // The large reads take seconds in a sanitizer build on a loaded machine.
        HttpReply r = raw_request(port, c.bytes, 120);
        EXPECT_EQ(r.status, c.status) << c.name;
        c.check(r.body);
    }
    // None of the refused additions was made.
    with_state([](AppState& s) { EXPECT_EQ(s.history.items().size(), 200u); });
}

TEST_F(HostileClientsTest, CallsWaitingForTheUserHoldNoOneElseUp) {
    for (std::uint64_t id = 1; id <= 17; ++id) add_entry(id, "entry " + std::to_string(id));
    // Sixteen callers on connections of their own, each waiting for the user.
    std::vector<std::future<HttpReply>> waiting;
    for (int id = 1; id <= 16; ++id)
        waiting.push_back(std::async(std::launch::async, [this, id] {
            return raw_request(port, post_bytes(token, call_body(id, "delete_clip", "{\"id\":" + std::to_string(id) + "}")));
        }));
    ASSERT_TRUE(wait_until([&] { return app.events_named("mcp-approval-request").size() == 16; }));
    // Others are served at once meanwhile.
    EXPECT_LT(worst_ping(20), std::chrono::milliseconds(500));
    // One more is refused at once, and says why.
    auto started = std::chrono::steady_clock::now();
    HttpReply extra = raw_request(port, post_bytes(token, call_body(17, "delete_clip", "{\"id\":17}")));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    auto answer = nlohmann::json::parse(extra.body);
    EXPECT_TRUE(answer["result"]["isError"].get<bool>());
    EXPECT_EQ(answer["result"]["content"][0]["text"],
              "too many calls are waiting for approval (at most 16); try again once they are answered");
    EXPECT_EQ(app.events_named("mcp-approval-request").size(), 16u);

    // The requests came in order: the ids count up, and each answer goes to its own call.
    auto requests = app.events_named("mcp-approval-request");
    std::set<std::string> details;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        details.insert(requests[i].payload["detail"].get<std::string>());
        if (i) {
            EXPECT_GT(std::stoull(requests[i].payload["id"].get<std::string>().substr(4)),
                      std::stoull(requests[i - 1].payload["id"].get<std::string>().substr(4)));
        }
    }
    EXPECT_EQ(details.size(), 16u);
    for (std::size_t i = 0; i < requests.size(); ++i) {
        bool approve = i % 2 == 0;
        ASSERT_TRUE(try_dispatch_command(app, "respond_mcp_approval",
                                         {{"id", requests[i].payload["id"]}, {"approved", approve}})->ok);
    }
    std::size_t deleted = 0, refused = 0;
    for (auto& f : waiting) {
        std::string text = nlohmann::json::parse(f.get().body)["result"]["content"][0]["text"];
        if (text.starts_with("deleted clip")) ++deleted;
        else if (text == "operation not approved") ++refused;
    }
    EXPECT_EQ(deleted, 8u);
    EXPECT_EQ(refused, 8u);
    with_state([](AppState& s) { EXPECT_EQ(s.history.items().size(), 9u); });
}

TEST_F(HostileClientsTest, AWaitingCallInsideABatchGoesOnOnceAnswered) {
    add_entry(5, "five");
    std::string body = batch_of(3, [](std::size_t i) -> std::string {
        if (i == 0) return call_body(1, "get_stats", "{}");
        if (i == 1) return call_body(2, "delete_clip", "{\"id\":5}");
        return "{\"jsonrpc\":\"2.0\",\"id\":\"three\",\"method\":\"ping\"}";
    });
    auto reply = std::async(std::launch::async, [&] { return raw_request(port, post_bytes(token, body)); });
    ASSERT_TRUE(wait_until([&] { return app.events_named("mcp-approval-request").size() == 1; }));
    EXPECT_LT(worst_ping(5), std::chrono::milliseconds(500));
    std::string id = app.events_named("mcp-approval-request")[0].payload["id"];
    ASSERT_TRUE(try_dispatch_command(app, "respond_mcp_approval", {{"id", id}, {"approved", true}})->ok);
    auto answers = nlohmann::json::parse(reply.get().body);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_EQ(answers[1]["result"]["content"][0]["text"], "deleted clip 5");
    EXPECT_EQ(answers[2]["id"], "three");
}

TEST_F(HostileClientsTest, TheOfficialClientIsServedWhileApprovalsWait) {
    const std::string folder = std::string(TOV_SOURCE_DIR) + "/tests/mcp-sdk";
    ASSERT_TRUE(std::filesystem::exists(folder + "/node_modules/@modelcontextprotocol/sdk"))
        << "run scripts/install-deps first";
    for (std::uint64_t id = 1; id <= 17; ++id) add_entry(id, "entry " + std::to_string(id));
    std::string command =
        "cd '" + folder + "' && node waiting_approvals.mjs " + std::to_string(port) + " " + token + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char line[4096];
    while (std::fgets(line, sizeof(line), pipe)) {
        output += line;
        // The client has had its pings and its refusal: the user answers the sixteen.
        if (std::string(line).starts_with("asked")) {
            for (auto& e : app.events_named("mcp-approval-request"))
                try_dispatch_command(app, "respond_mcp_approval", {{"id", e.payload["id"]}, {"approved", true}});
        }
    }
    int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("waiting approvals: ok"), std::string::npos) << output;
    with_state([](AppState& s) { EXPECT_EQ(s.history.items().size(), 1u); });
}

// A batch whose answers come to their bound, closed by an addition: the addition is
// answered with what it did (added, or not carried out and nothing added), whichever side
// of the bound it falls, and the answer keeps to the bound. Reads of a long entry and a
// ping with a long id fill the answer; the id's length sets the fill to the byte.
TEST_F(HostileClientsTest, ABatchAtItsAnswerBoundAnswersWhatEachCallDid) {
    std::string emoji;
    for (int i = 0; i < 100000; ++i) emoji += "\xF0\x9F\x98\x80";
    add_entry(1, emoji);
    const std::string read = call_body(1000, "get_clip", "{\"id\":1}");
    auto ping = [](const std::string& id) { return "{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"ping\"}"; };
    // One answer on its own, each with an id of four characters.
    const std::size_t large = post(read).body.size();
    const std::size_t pong = post(ping("1000")).body.size();
    ASSERT_GT(large, 400000u);
    const std::size_t bound = 16u * 1024u * 1024u;
    std::size_t added = 0;
    // How far below the bound the fill ends: within the addition's own answer (about
    // 100 bytes), just past the bound, and well below it.
    for (long below : {1L, -40L, 20000L}) {
        SCOPED_TRACE("the fill ends " + std::to_string(below) + " bytes below the bound");
        // Answers joined by commas, in brackets: m reads, then the ping.
        const std::size_t target = bound - below - 1;
        // The ping's id takes most of the body's 8 MiB: an echoed id costs the least.
        const std::size_t m = (target - 7700000) / (large + 1);
        const std::size_t pad = target - m * (large + 1) - pong + 4;
        std::vector<std::string> calls;
        for (std::size_t i = 0; i < m; ++i) calls.push_back(call_body(static_cast<int>(1000 + i), "get_clip", "{\"id\":1}"));
        // The quoted id made in place: GCC 12 at -O3 takes "\"" + std::string(...) for an
        // overlapping copy (-Werror=restrict).
        std::string quoted_id(pad, 'p');
        quoted_id.front() = quoted_id.back() = '"';
        calls.push_back(ping(quoted_id));
        calls.push_back(call_body(9, "add_clip", "{\"text\":\"once\"}"));
        HttpReply r = raw_request(port, post_bytes(token, batch_of(calls.size(), [&](std::size_t i) { return calls[i]; })), 60);
        ASSERT_EQ(r.status, 200);
        EXPECT_LE(r.body.size(), bound);
        // Answers are split where one ends and the next begins; inside the texts every
        // quote is escaped, so the seam occurs nowhere else.
        std::vector<std::string> answers;
        std::string_view rest(r.body);
        ASSERT_TRUE(rest.starts_with("[{") && rest.ends_with("}]"));
        rest = rest.substr(1, rest.size() - 2);
        for (std::size_t seam; (seam = rest.find("},{\"")) != std::string_view::npos; rest.remove_prefix(seam + 2))
            answers.emplace_back(rest.substr(0, seam + 1));
        answers.emplace_back(rest);
        ASSERT_EQ(answers.size(), calls.size());
        bool stopped = false;
        for (std::size_t i = 0; i + 1 < answers.size(); ++i) {
            if (answers[i].starts_with("{\"id\":")) {
                EXPECT_FALSE(stopped) << "call " << i << " was carried out after one that was not";
                continue;
            }
            stopped = true;
            EXPECT_TRUE(answers[i].starts_with("{\"error\":{\"code\":-32000,")) << answers[i].substr(0, 200);
        }
        auto last = nlohmann::json::parse(answers.back());
        EXPECT_EQ(last["id"], 9);
        if (last.contains("result")) {
            EXPECT_TRUE(last["result"]["content"][0]["text"].get<std::string>().starts_with("added clip ")) << last;
            EXPECT_FALSE(stopped);
            ++added;
        } else {
            EXPECT_EQ(last["error"]["code"], -32000) << last;
            EXPECT_NE(last["error"]["message"].get<std::string>().find("not carried out"), std::string::npos) << last;
        }
        std::size_t in_history = 0;
        with_state([&](AppState& s) {
            for (const ClipItem& item : s.history.items()) in_history += item.text == "once";
        });
        // Each addition that was carried out says so, and only those.
        EXPECT_EQ(in_history, added);
    }
    // Well below the bound the addition is made.
    EXPECT_GE(added, 1u);
}
