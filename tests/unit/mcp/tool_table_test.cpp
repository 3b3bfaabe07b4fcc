#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/state_file_type.h"
#include "mcp/mcp_init.h"
#include "mcp/mcp_settings.h"
#include "mcp/tool_call.h"
#include "mcp/tool_catalogue.h"
#include "support/fake_app_handle.h"

using namespace tov;
using tov::testing::FakeAppHandle;
using nlohmann::json;

namespace {

json call(FakeAppHandle& app, const std::string& name) {
    return call_tool(app, app.shared, json{{"name", name}, {"arguments", json::object()}}).result;
}

}  // namespace

// The rows say which tools only read and which wait for the user by default; the state's
// defaults and the set-up's additions agree with them.
TEST(ToolTable, ReadingToolsAndDefaultApprovals) {
    std::set<std::string> names, reading;
    std::map<std::string, bool> approvals;
    for (const ToolRow& row : tool_rows()) {
        EXPECT_TRUE(names.insert(std::string(row.name)).second) << row.name << " given twice";
        EXPECT_EQ(find_tool(row.name), &row);
        if (row.access == ToolAccess::reads) reading.insert(std::string(row.name));
        if (row.default_approval == DefaultApproval::required) approvals[std::string(row.name)] = true;
    }
    EXPECT_EQ(names.size(), 12u);
    EXPECT_EQ(reading, (std::set<std::string>{"search_clips", "list_clips", "get_clip", "list_quick_slots", "get_stats"}));
    EXPECT_EQ(approvals, default_mcp_config().require_approval);
    EXPECT_EQ(find_tool("Get_clip"), nullptr);
    EXPECT_EQ(find_tool(""), nullptr);

    // A saved file without approval entries gets them back at set-up.
    FakeAppHandle app;
    McpConfig saved = default_mcp_config();
    saved.token = "tok";
    saved.require_approval.clear();
    ASSERT_TRUE(save_state(app, kMcpSettingsFile, saved).ok());
    init_mcp(app, app.shared);
    EXPECT_EQ(app.shared.state.mcp_config.require_approval, approvals);
}

// Read-only mode lists and runs exactly the reading rows; an unknown name is blocked
// there like a writing tool, and otherwise answered with the protocol error.
TEST(ToolTable, ReadOnlyModeFollowsTheRows) {
    FakeAppHandle app;
    app.shared.state.mcp_config.readonly_master = true;
    std::set<std::string> listed;
    const json listing = list_tools(app.shared);
    for (const json& tool : listing["tools"]) listed.insert(tool["name"].get<std::string>());
    for (const ToolRow& row : tool_rows()) {
        SCOPED_TRACE(std::string(row.name));
        const bool reads = row.access == ToolAccess::reads;
        EXPECT_EQ(listed.contains(std::string(row.name)), reads);
        json result = call(app, std::string(row.name));
        const bool blocked = result.is_object() && result["isError"] == true &&
                             result["content"][0]["text"] == "Tovarine MCP is in read-only mode; write tools are disabled.";
        EXPECT_EQ(blocked, !reads);
    }
    EXPECT_EQ(call(app, "no_such_tool")["content"][0]["text"],
              "Tovarine MCP is in read-only mode; write tools are disabled.");

    app.shared.state.mcp_config.readonly_master = false;
    ToolOutcome unknown = call_tool(app, app.shared, json{{"name", "no_such_tool"}});
    ASSERT_TRUE(unknown.error);
    EXPECT_EQ(unknown.error->code, -32602);
    EXPECT_EQ(unknown.error->message, "unknown tool: no_such_tool");
}
