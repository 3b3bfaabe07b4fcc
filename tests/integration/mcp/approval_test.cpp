/*
 * Tests the question put to the user before an MCP tool acts. A tool call blocks on its HTTP
 * connection while the server emits an approval request; the test reads the request's id from the
 * events the app recorded and answers with the respond_mcp_approval command, from a second thread
 * or, when the call itself runs on one, from the main thread. The effect is then checked in the
 * history, the clipboard, the sent keys and the audit log. Recorded events pile up during a test,
 * so a request is found by its position among them.
 */
#include <functional>
#include <future>

#include "mcp/mcp_approval.h"
#include "mcp_test_server.h"

using namespace tov;
using namespace tov::testing;

class ApprovalTest : public StartedMcpServerTest {
protected:

    // Plays the history page: waits for the n-th approval request and answers it.
    std::thread page_answers(std::size_t n, std::optional<bool> approved) {
        // Must be started before the call it answers, since that call returns only once the
        // request is decided, and joined before the fixture goes, since it uses the fixture's app.
        // n counts from 1 over all requests of the test, not from the moment the thread starts.
        return std::thread([this, n, approved] {
            ASSERT_TRUE(wait_until([&] { return app.events_named("mcp-approval-request").size() >= n; }));
            if (!approved) return;
            std::string id = app.events_named("mcp-approval-request")[n - 1].payload["id"];
            auto r = try_dispatch_command(app, "respond_mcp_approval", {{"id", id}, {"approved", *approved}});
            ASSERT_TRUE(r && r->ok);
        });
    }
    // One call on a connection of its own, for a second client at the same time.
    std::pair<std::string, bool> call_on_own_client(const std::string& tool, const std::string& arguments = "{}") {
        httplib::Client c("127.0.0.1", port);
        // The answer comes only after the approval is decided, so the read timeout has to outlast
        // that wait.
        c.set_read_timeout(90, 0);
        // Both strings are pasted in as they are: arguments must already be valid JSON text.
        std::string body = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"" + tool +
                           "\",\"arguments\":" + arguments + "}}";
        auto res = c.Post("/", {{"Authorization", "Bearer " + token}}, body, "application/json");
        // Reported as an error with a text of its own, so a lost connection fails the caller's
        // comparison instead of the parsing below.
        if (!res) return {"no answer", true};
        auto j = nlohmann::json::parse(res->body);
        return {j["result"]["content"][0]["text"].get<std::string>(), j["result"]["isError"].get<bool>()};
    }
    std::vector<McpAuditEntry> audit() {
        std::vector<McpAuditEntry> log;
        // Copied out inside with_state, so the tests can examine the log at leisure without
        // holding on to the state.
        with_state([&](AppState& s) { log = s.mcp_audit; });
        return log;
    }
};

TEST_F(ApprovalTest, ApprovedCallRuns) {
    add_entry(3, "to delete");
    std::thread page = page_answers(1, true);
    auto [text, error] = call("delete_clip", "{\"id\":3}");
    page.join();
    EXPECT_EQ(text, "deleted clip 3");
    EXPECT_FALSE(error);
    auto requests = app.events_named("mcp-approval-request");
    ASSERT_EQ(requests.size(), 1u);
    // The first request of a run is "apr-1" (each test runs in a process of its own).
    EXPECT_EQ(requests[0].payload.dump(),
              "{\"detail\":\"3\",\"id\":\"apr-1\",\"text\":\"to delete\",\"tool\":\"delete_clip\"}");
    // The request brings the history window up, shown first and then focused. The exact list also
    // proves that the approved deletion did nothing further to the window.
    EXPECT_EQ(app.window_ops, (std::vector<std::pair<std::string, std::string>>{{"show", "main"}, {"focus", "main"}}));
    with_state([](AppState& s) { EXPECT_TRUE(s.history.items().empty()); });
    auto log = audit();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].result, "ok");
    EXPECT_EQ(log[0].approved, true);
}

TEST_F(ApprovalTest, RefusedAndUnansweredCallsChangeNothing) {
    add_entry(1, "keep me");
    std::thread page = page_answers(1, false);
    EXPECT_EQ(call("clear_history"), std::make_pair(std::string("operation not approved"), true));
    page.join();

    // Nobody answers the second call, so it has to run out by itself; the short wait keeps that
    // quick. It is set after the first call, which needed time for the page to answer.
    app.own_run_parts.mcp.approval_wait_ms = 300;
    // Five characters longer than the 40 that the audit log keeps of a text, so the check of the
    // target below sees the cut.
    std::string text(45, 'w');
    EXPECT_EQ(call("copy_to_clipboard", "{\"text\":\"" + text + "\"}"),
              std::make_pair(std::string("operation not approved"), true));
    // An answer after the wait finds nothing waiting.
    std::string late_id = app.events_named("mcp-approval-request")[1].payload["id"];
    std::string first_id = app.events_named("mcp-approval-request")[0].payload["id"];
    // substr(4) drops "apr-": after a first id of "apr-1" the late one must be "apr-2".
    EXPECT_EQ(late_id, "apr-" + std::to_string(std::stoull(first_id.substr(4)) + 1));  // counted on after a refusal
    auto late = try_dispatch_command(app, "respond_mcp_approval", {{"id", late_id}, {"approved", true}});
    ASSERT_TRUE(late && late->ok);
    // A late answer is no error for the page: the command succeeds with a null value, and the
    // checks below show that the copy was not made after all.
    EXPECT_TRUE(late->value.is_null());

    with_state([](AppState& s) {
        EXPECT_EQ(s.history.items().size(), 1u);
        EXPECT_FALSE(s.skip_next_capture);
    });
    EXPECT_TRUE(clipboard.texts().empty());
    auto log = audit();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].tool, "clear_history");
    EXPECT_EQ(log[0].target, "non-pinned");
    EXPECT_EQ(log[0].result, "denied");
    EXPECT_EQ(log[0].approved, false);
    EXPECT_EQ(log[1].tool, "copy_to_clipboard");
    EXPECT_EQ(log[1].target, std::string(40, 'w'));
    EXPECT_EQ(log[1].result, "denied");
}

TEST_F(ApprovalTest, SwitchedOffApprovalAsksNothing) {
    // Two ways to be switched off: an entry set to false, and no entry at all.
    with_state([](AppState& s) {
        s.mcp_config.require_approval["paste_clip"] = false;
        s.mcp_config.require_approval.erase("copy_to_clipboard");
    });
    EXPECT_EQ(call("paste_clip", "{\"text\":\"p\"}").first, "pasted");
    EXPECT_EQ(call("copy_to_clipboard", "{\"text\":\"c\"}").first, "copied to clipboard");
    // Waited for rather than compared at once, so the test does not rely on the key being sent
    // before the call's answer arrives.
    EXPECT_TRUE(wait_until([&] { return keys.sent.load() == 1; }));
    EXPECT_TRUE(app.events_named("mcp-approval-request").empty());
    // paste hides the history window; nothing showed or focused it.
    EXPECT_EQ(app.window_ops, (std::vector<std::pair<std::string, std::string>>{{"hide", "main"}}));
    auto log = audit();
    ASSERT_EQ(log.size(), 2u);
    // A call that needed no question is logged as approved too.
    EXPECT_EQ(log[0].approved, true);
    EXPECT_EQ(log[1].approved, true);
    // Switched back on through the page command, the next call asks.
    ASSERT_TRUE(try_dispatch_command(app, "set_mcp_approval", {{"tool", "paste_clip"}, {"required", true}})->ok);
    // Request number 1, because the two calls above asked nothing.
    std::thread page = page_answers(1, true);
    EXPECT_EQ(call("paste_clip", "{\"text\":\"again\"}").first, "pasted");
    page.join();
    EXPECT_EQ(app.events_named("mcp-approval-request")[0].payload["detail"], "again");
    EXPECT_TRUE(wait_until([&] { return keys.sent.load() == 2; }));
}

TEST_F(ApprovalTest, OtherClientsAreServedWhileAnApprovalWaits) {
    add_entry(3, "to delete");
    std::promise<std::pair<std::string, bool>> first;
    std::thread caller([&] { first.set_value(call_on_own_client("delete_clip", "{\"id\":3}")); });
    // The deletion must be waiting before the second client starts, or the test would show nothing
    // about serving others meanwhile.
    ASSERT_TRUE(wait_until([&] { return app.events_named("mcp-approval-request").size() == 1; }));

    // A second client is answered at once, also by a tool that reads the state.
    httplib::Client other("127.0.0.1", port);
    other.set_read_timeout(30, 0);
    for (const char* body : {"{\"id\":9,\"method\":\"ping\"}",
                             "{\"id\":10,\"method\":\"tools/call\",\"params\":{\"name\":\"get_stats\"}}"}) {
        auto started = std::chrono::steady_clock::now();
        auto res = other.Post("/", {{"Authorization", "Bearer " + token}}, body, "application/json");
        ASSERT_TRUE(res && res->status == 200) << body;
        // The bound is far below the client's read timeout of 30 s, so a server that held these
        // requests back until the approval was decided would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << body;
    }
    // The page's commands go on meanwhile.
    EXPECT_TRUE(try_dispatch_command(app, "get_mcp_audit", nlohmann::json::object())->ok);
    // The call sits in a thread of its own, so the main thread can play the page.
    std::string id = app.events_named("mcp-approval-request")[0].payload["id"];
    ASSERT_TRUE(try_dispatch_command(app, "respond_mcp_approval", {{"id", id}, {"approved", true}})->ok);
    caller.join();
    EXPECT_EQ(first.get_future().get().first, "deleted clip 3");
    with_state([](AppState& s) { EXPECT_TRUE(s.history.items().empty()); });
}

TEST_F(ApprovalTest, AnApprovedPasteLooksAgainAtItsEntry) {
    add_entry(5, "was here");
    std::promise<std::pair<std::string, bool>> first;
    std::thread caller([&] { first.set_value(call_on_own_client("paste_clip", "{\"id\":5}")); });
    ASSERT_TRUE(wait_until([&] { return app.events_named("mcp-approval-request").size() == 1; }));
    // The user deletes the entry in the history window before approving.
    with_state([](AppState& s) { s.history.replace({}); });
    std::string id = app.events_named("mcp-approval-request")[0].payload["id"];
    ASSERT_TRUE(try_dispatch_command(app, "respond_mcp_approval", {{"id", id}, {"approved", true}})->ok);
    caller.join();
    // The entry is looked up again after the approval. The text seen when the question was asked
    // must not be pasted once its entry has gone.
    EXPECT_EQ(first.get_future().get(), std::make_pair(std::string("clip 5 not found"), true));
    EXPECT_TRUE(clipboard.texts().empty());
    EXPECT_EQ(keys.sent.load(), 0);
}

TEST_F(ApprovalTest, NothingToDeleteAsksNothing) {
    // An id without an entry gives the same success text as a real deletion. No page thread runs
    // here, so a question would go unanswered and the call would come back as not approved.
    EXPECT_EQ(call("delete_clip", "{\"id\":424242}"), std::make_pair(std::string("deleted clip 424242"), false));
    EXPECT_TRUE(app.events_named("mcp-approval-request").empty());
    EXPECT_TRUE(app.window_ops.empty());
}

TEST_F(ApprovalTest, TheRequestCarriesWhatTheCallActsOn) {
    // "echo hello" and 60 spaces fill the first 70 characters, so the detail of 40 shows only the
    // harmless start. The command after the spaces is visible in the request's full text alone.
    const std::string hidden = "echo hello" + std::string(60, ' ') + "; touch /tmp/PWNED\n";
    add_entry(7, "line one\nline two\tend");
    // Pinned, so clear_history must announce a count of 1, for entry 7, and not 2.
    add_entry(8, "pinned", true);
    struct Case {
        std::string tool, arguments;
        nlohmann::json text;  // null: none
        nlohmann::json count;
        std::string detail;
    };
    const Case cases[] = {
        {"paste_clip", nlohmann::json{{"text", hidden}}.dump(), hidden, nullptr, hidden.substr(0, 40)},
        {"copy_to_clipboard", nlohmann::json{{"text", hidden}}.dump(), hidden, nullptr, hidden.substr(0, 40)},
        {"paste_clip", "{\"id\":7}", "line one\nline two\tend", nullptr, "line one\nline two\tend"},
        {"delete_clip", "{\"id\":7}", "line one\nline two\tend", nullptr, "7"},
        {"clear_history", "{}", nullptr, 1, "non-pinned"},
    };
    std::size_t n = 0;
    for (const Case& c : cases) {
        // Every case is refused, so entries 7 and 8 are still there for the cases that follow.
        // After the increment n is the request's number, and n - 1 its place among the events.
        std::thread page = page_answers(++n, false);
        EXPECT_EQ(call(c.tool, c.arguments).first, "operation not approved") << c.tool;
        page.join();
        nlohmann::json payload = app.events_named("mcp-approval-request").at(n - 1).payload;
        EXPECT_EQ(payload["tool"], c.tool);
        EXPECT_EQ(payload["detail"], c.detail) << c.tool;
        // A field that is absent reads as null here, so a case with null demands that the request
        // does not carry a value for it.
        EXPECT_EQ(payload.contains("text") ? payload["text"] : nlohmann::json(), c.text) << c.tool;
        EXPECT_EQ(payload.contains("count") ? payload["count"] : nlohmann::json(), c.count) << c.tool;
    }
    // The log keeps the short detail as the target.
    auto log = audit();
    ASSERT_EQ(log.size(), std::size(cases));
    EXPECT_EQ(log[0].target, hidden.substr(0, 40));
}

TEST_F(ApprovalTest, ARestartRefusesTheWaitingCallAndServesAgain) {
    struct Restart {
        const char* name;
        // Restarts the server while a call waits. A run that changes the token or the port also
        // updates the fixture's copy, which the later ping relies on.
        std::function<void()> run;
    };
    const Restart restarts[] = {
        {"new token",
         [&] {
             auto r = try_dispatch_command(app, "regenerate_mcp_token", nlohmann::json::object());
             ASSERT_TRUE(r && r->ok);
             token = r->value.get<std::string>();
         }},
        {"new port",
         [&] {
             std::uint16_t next = free_port();
             ASSERT_TRUE(try_dispatch_command(app, "set_mcp_port", {{"port", next}})->ok);
             port = next;
         }},
        {"off and on",
         [&] {
             ASSERT_TRUE(try_dispatch_command(app, "set_mcp_enabled", {{"enabled", false}})->ok);
             ASSERT_TRUE(try_dispatch_command(app, "set_mcp_enabled", {{"enabled", true}})->ok);
         }},
    };
    std::size_t n = 0;
    for (const Restart& restart : restarts) {
        // Gives clear_history something to remove. Since each clearing is refused, the entries
        // 100, 101 and 102 add up over the three rounds.
        add_entry(100 + n, "entry");
        std::promise<std::pair<std::string, bool>> waiting;
        std::thread caller([&] { waiting.set_value(call_on_own_client("clear_history")); });
        ASSERT_TRUE(wait_until([&] { return app.events_named("mcp-approval-request").size() == n + 1; }))
            << restart.name;
        ++n;
        // Taken before the restart, because the old server has already reported on this port. With
        // one report so far, a restart on the same port must bring a second; a new port needs just
        // its first.
        std::size_t listening_before = count_status("listening", port);
        std::uint16_t old_port = port;
        restart.run();
        // Nobody answers the request: the caller can finish this soon only because the restart
        // itself refuses the waiting call.
        caller.join();
        EXPECT_EQ(waiting.get_future().get(), std::make_pair(std::string("operation not approved"), true))
            << restart.name;
        // The new server is up on the port the settings name, for the current token.
        std::size_t expected = old_port == port ? listening_before + 1 : 1;
        ASSERT_TRUE(wait_until([&] { return count_status("listening", port) >= expected; })) << restart.name;
        EXPECT_EQ(count_status("error", port), 0u) << restart.name;
        // Drops the connection to the old server, so the ping tests the new one.
        client.reset();
        EXPECT_EQ(post("{\"id\":1,\"method\":\"ping\"}").status, 200) << restart.name;
        EXPECT_TRUE(mcp_running_flag(app)) << restart.name;
        // The refused clearing must not have run during the restart either.
        with_state([](AppState& s) { EXPECT_FALSE(s.history.items().empty()); });
    }
}
