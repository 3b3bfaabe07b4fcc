// The twelve tools that MCP clients may call: one row per tool, from which "tools/list",
// the call's dispatch, the read-only filter and the default approvals all come.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "mcp/tool_call.h"

namespace tov {

struct ToolArg {
    const char* name;
    const char* type;
    const char* description;  // nullptr: none
};

enum class ToolAccess { reads, writes };
// required: the tool's require_approval entry is true unless the user changed it.
enum class DefaultApproval { none, required };

using ToolHandler = ToolOutcome (*)(AppHandle& app, SharedState& shared, const ToolArgs& args);

struct ToolRow {
    std::string_view name;
    const char* description;
    std::vector<ToolArg> args;
    std::vector<const char*> required;  // empty: no "required" key
    ToolAccess access;  // read-only mode announces and runs only the tools that read
    DefaultApproval default_approval;
    ToolHandler handler;
};

// Every row, in the order "tools/list" announces them.
std::span<const ToolRow> tool_rows();

// The row of this exact name, or null.
const ToolRow* find_tool(std::string_view name);

// The result of "tools/list": every tool, or only the reading ones in read-only mode.
nlohmann::json list_tools(SharedState& shared);

}  // namespace tov
