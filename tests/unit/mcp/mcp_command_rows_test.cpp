/*
 * Runs the MCP page commands by name through the dispatcher, as a page would, and checks three
 * results of each kind of call: the answer text, the shared state and the saved mcp_settings.json.
 * Setters answer null and are followed by a look at the settings. The last two tests cover the
 * server switch, once left off and once turned on with a port that makes the start fail, so no
 * network port is needed.
 */
#include <gtest/gtest.h>

#include "commands/dispatch_command.h"
#include "core/state_file.h"
#include "mcp/mcp_server.h"
#include "mcp/mcp_settings.h"
#include "support/fake_app_handle.h"

using namespace tov;
using tov::testing::FakeAppHandle;
using nlohmann::json;

namespace {
CommandResult run(FakeAppHandle& app, const char* name, json args = json::object()) {
    // An empty result means that no command has this name, which differs from a command that ran
    // and failed. Both end up with ok false here, but only the first also fails the test.
    auto r = try_dispatch_command(app, name, args);
    EXPECT_TRUE(r) << name;
    return r ? *r : CommandResult::failure("unknown");
}
// A command may hand back text it has already encoded or a JSON value; this gives one comparable
// text for both. A command without a result reads "null".
std::string answer_text_of(const CommandResult& r) { return r.json_text ? *r.json_text : r.value.dump(); }
}  // namespace

TEST(McpCommandRows, SettersSaveAndSettingsAnswerCompactly) {
    FakeAppHandle app;
    app.shared.state.mcp_config.token = "tok";
    EXPECT_EQ(answer_text_of(run(app, "set_mcp_readonly", {{"on", true}})), "null");
    EXPECT_EQ(answer_text_of(run(app, "set_mcp_redact", {{"on", true}})), "null");
    EXPECT_EQ(answer_text_of(run(app, "set_mcp_private_mode", {{"on", true}})), "null");
    // The tool name is not checked against the known tools: the unknown one is stored and shows up
    // in the settings below.
    EXPECT_EQ(answer_text_of(run(app, "set_mcp_approval", {{"tool", "no_such_tool"}, {"required", true}})), "null");
    EXPECT_EQ(answer_text_of(run(app, "set_mcp_approval", {{"tool", "paste_clip"}, {"required", false}})), "null");
    std::string expected =
        "{\"enabled\":false,\"auto_start\":true,\"port\":47600,\"token\":\"tok\",\"readonly_master\":true,"
        "\"redact_secrets\":true,\"private_mode\":true,\"require_approval\":{\"clear_history\":true,"
        "\"copy_to_clipboard\":true,\"delete_clip\":true,\"no_such_tool\":true,\"paste_clip\":false}}";
    EXPECT_EQ(answer_text_of(run(app, "get_mcp_settings")), expected);
    auto saved = read_mcp_config(*read_file(*app.data_folder / "mcp_settings.json"));
    ASSERT_TRUE(saved);
    // Compares the whole configuration, so a field that is changed in memory but not saved, or
    // saved wrongly, is caught.
    EXPECT_EQ(*saved, app.shared.state.mcp_config);
    EXPECT_TRUE(app.events.empty());
}

TEST(McpCommandRows, ArgumentsAreChecked) {
    FakeAppHandle app;
    // 70000 is above 65535, the highest port number; the call fails and the old port stays.
    EXPECT_FALSE(run(app, "set_mcp_port", {{"port", 70000}}).ok);
    EXPECT_EQ(app.shared.state.mcp_config.port, 47600);
    EXPECT_FALSE(run(app, "respond_mcp_approval", {{"id", 1}, {"approved", true}}).ok);
    // An id of the right type that matches no waiting approval is not an error, unlike the numeric
    // id above. Hidden ids are the other way round: they must be numbers, so "3" is refused.
    EXPECT_EQ(answer_text_of(run(app, "respond_mcp_approval", {{"id", "apr-999"}, {"approved", true}})), "null");
    EXPECT_FALSE(run(app, "set_mcp_hidden", {{"id", "3"}, {"hidden", true}}).ok);
    EXPECT_FALSE(run(app, "set_mcp_enabled", json::object()).ok);
}

TEST(McpCommandRows, HiddenIdsAuditAndRunningFlag) {
    FakeAppHandle app;
    run(app, "set_mcp_hidden", {{"id", 3}, {"hidden", true}});
    run(app, "set_mcp_hidden", {{"id", 1}, {"hidden", true}});
    EXPECT_EQ(answer_text_of(run(app, "get_mcp_hidden_ids")), "[1,3]");
    EXPECT_EQ(answer_text_of(run(app, "get_mcp_audit")), "[]");
    app.shared.state.mcp_audit.push_back({5, "get_stats", "", "ok", std::nullopt});
    EXPECT_EQ(answer_text_of(run(app, "get_mcp_audit")),
              "[{\"ts\":5,\"tool\":\"get_stats\",\"target\":\"\",\"result\":\"ok\",\"approved\":null}]");
    EXPECT_EQ(answer_text_of(run(app, "clear_mcp_audit")), "null");
    EXPECT_TRUE(app.shared.state.mcp_audit.empty());
    EXPECT_EQ(answer_text_of(run(app, "get_mcp_running")), "false");
}

TEST(McpCommandRows, SwitchedOffServerOnlyStoresThePort) {
    FakeAppHandle app;
    app.shared.state.mcp_config.token = "tok";
    EXPECT_EQ(answer_text_of(run(app, "set_mcp_port", {{"port", 0}})), "null");
    EXPECT_EQ(app.shared.state.mcp_config.port, 0);
    EXPECT_EQ(read_mcp_config(*read_file(*app.data_folder / "mcp_settings.json"))->port, 0);
    EXPECT_EQ(answer_text_of(run(app, "set_mcp_enabled", {{"enabled", false}})), "false");
    // A wait of zero succeeds only if no server is running, which shows that neither call started
    // one.
    EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::milliseconds(0)));
    EXPECT_TRUE(app.events.empty());
}

TEST(McpCommandRows, EnablingWithoutTokenMakesOneFirst) {
    FakeAppHandle app;
    app.shared.state.mcp_config.port = 0;  // refused at once: no port is bound here
    // The answer gives the state of the switch, not of the server: it is true although the start
    // fails on port 0.
    EXPECT_EQ(answer_text_of(run(app, "set_mcp_enabled", {{"enabled", true}})), "true");
    EXPECT_EQ(app.shared.state.mcp_config.token.size(), 64u);
    EXPECT_EQ(read_mcp_config(*read_file(*app.data_folder / "mcp_settings.json"))->token,
              app.shared.state.mcp_config.token);
    // The server ends by itself after the failed start; waiting for that comes before reading the
    // events, so that its status is already recorded.
    EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::seconds(10)));
    auto status = app.events_named("mcp-server-status");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].payload.dump(), "{\"port\":0,\"state\":\"error\"}");
}
