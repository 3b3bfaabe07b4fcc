// The resources MCP clients read: the history, the quick slots and one entry by id.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/json_read.h"
#include "mcp/tool_call.h"

namespace tov {

// Quick slots as MCP clients see them: "content", "name", "slot", in stored order.
std::string mcp_quick_slots_to_json(const std::vector<QuickSlot>& slots);

// The result of "resources/list" and of "resources/templates/list".
nlohmann::json list_resources();
nlohmann::json list_resource_templates();

// "resources/read": the result, or the protocol error.
ToolOutcome read_resource(SharedState& shared, const Json& params);

}  // namespace tov
