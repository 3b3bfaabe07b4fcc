#include <future>

#include "mcp/mcp_approval.h"
#include "mcp_test_server.h"

using namespace tov;
using namespace tov::testing;

class ApprovalTest : public McpServerTest {
protected:
    void SetUp() override {
        McpServerTest::SetUp();
        start_and_wait();
    }
    void TearDown() override {
        set_approval_wait_for_tests(std::chrono::seconds(60));
        McpServerTest::TearDown();
    }

    // Plays the history page: waits for the n-th approval request and answers it.
    std::thread page_answers(std::size_t n, std::optional<bool> approved) {
        return std::thread([this, n, approved] {
            ASSERT_TRUE(wait_until([&] { return app.events_named("mcp-approval-request").size() >= n; }));
            if (!approved) return;
            std::string id = app.events_named("mcp-approval-request")[n - 1].payload["id"];
            auto r = try_dispatch_command(app, "respond_mcp_approval", {{"id", id}, {"approved", *approved}});
            ASSERT_TRUE(r && r->ok);
        });
    }
    std::vector<McpAuditEntry> audit() {
        std::vector<McpAuditEntry> log;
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
    EXPECT_EQ(requests[0].payload.dump(), "{\"detail\":\"3\",\"id\":\"apr-1\",\"tool\":\"delete_clip\"}");
    EXPECT_EQ(app.window_ops, (std::vector<std::pair<std::string, std::string>>{{"show", "main"}, {"focus", "main"}}));
    with_state([](AppState& s) { EXPECT_TRUE(s.history_items.empty()); });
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

    set_approval_wait_for_tests(std::chrono::milliseconds(300));
    std::string text(45, 'w');
    EXPECT_EQ(call("copy_to_clipboard", "{\"text\":\"" + text + "\"}"),
              std::make_pair(std::string("operation not approved"), true));
    // An answer after the wait finds nothing waiting.
    std::string late_id = app.events_named("mcp-approval-request")[1].payload["id"];
    std::string first_id = app.events_named("mcp-approval-request")[0].payload["id"];
    EXPECT_EQ(late_id, "apr-" + std::to_string(std::stoull(first_id.substr(4)) + 1));  // counted on after a refusal
    auto late = try_dispatch_command(app, "respond_mcp_approval", {{"id", late_id}, {"approved", true}});
    ASSERT_TRUE(late && late->ok);
    EXPECT_TRUE(late->value.is_null());

    with_state([](AppState& s) {
        EXPECT_EQ(s.history_items.size(), 1u);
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
    with_state([](AppState& s) {
        s.mcp_config.require_approval["paste_clip"] = false;
        s.mcp_config.require_approval.erase("copy_to_clipboard");
    });
    EXPECT_EQ(call("paste_clip", "{\"text\":\"p\"}").first, "pasted");
    EXPECT_EQ(call("copy_to_clipboard", "{\"text\":\"c\"}").first, "copied to clipboard");
    EXPECT_TRUE(wait_until([&] { return keys.sent.load() == 1; }));
    EXPECT_TRUE(app.events_named("mcp-approval-request").empty());
    // paste hides the history window; nothing showed or focused it.
    EXPECT_EQ(app.window_ops, (std::vector<std::pair<std::string, std::string>>{{"hide", "main"}}));
    auto log = audit();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].approved, true);
    EXPECT_EQ(log[1].approved, true);
    // Switched back on through the page command, the next call asks.
    ASSERT_TRUE(try_dispatch_command(app, "set_mcp_approval", {{"tool", "paste_clip"}, {"required", true}})->ok);
    std::thread page = page_answers(1, true);
    EXPECT_EQ(call("paste_clip", "{\"text\":\"again\"}").first, "pasted");
    page.join();
    EXPECT_EQ(app.events_named("mcp-approval-request")[0].payload["detail"], "again");
    EXPECT_TRUE(wait_until([&] { return keys.sent.load() == 2; }));
}

TEST_F(ApprovalTest, OtherRequestsWaitWhileApprovalIsPending) {
    std::promise<std::pair<std::string, bool>> first;
    std::thread caller([&] { first.set_value(call("clear_history")); });
    ASSERT_TRUE(wait_until([&] { return app.events_named("mcp-approval-request").size() == 1; }));

    std::atomic<bool> ping_done{false};
    std::thread other([&] {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(30, 0);
        auto res = c.Post("/", {{"Authorization", "Bearer " + token}}, "{\"id\":9,\"method\":\"ping\"}", "application/json");
        EXPECT_TRUE(res && res->status == 200);
        ping_done.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(ping_done.load());  // one request at a time, the waiting one first
    // The page's commands go on meanwhile.
    EXPECT_TRUE(try_dispatch_command(app, "get_mcp_audit", nlohmann::json::object())->ok);
    std::string id = app.events_named("mcp-approval-request")[0].payload["id"];
    ASSERT_TRUE(try_dispatch_command(app, "respond_mcp_approval", {{"id", id}, {"approved", true}})->ok);
    caller.join();
    other.join();
    EXPECT_TRUE(ping_done.load());
    EXPECT_EQ(first.get_future().get().first, "cleared 0 items");
}
