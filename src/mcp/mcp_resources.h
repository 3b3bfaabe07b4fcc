// The resources MCP clients read: the history, the quick slots and one entry by id.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/json_read.h"
#include "mcp/tool_call.h"

namespace tov {

// The result of "resources/list" and of "resources/templates/list".
nlohmann::json list_resources();
nlohmann::json list_resource_templates();

// "resources/read": the result, or the protocol error.
ToolOutcome read_resource(SharedState& shared, const Json& params);

}  // namespace tov
