// The twelve tools that MCP clients may call, as "tools/list" announces them.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.h"

namespace tov {

// The result of "tools/list": every tool, or only the reading ones in read-only mode.
nlohmann::json list_tools(SharedState& shared);

bool is_read_tool(std::string_view name);

}  // namespace tov
