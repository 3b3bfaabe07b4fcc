// JSON-RPC 2.0 messages of the MCP endpoint: one message in, an answer or nothing out.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/json_read.h"

namespace tov {

// Nothing for a notification (no id, or id null) and for anything that is not an
// object; otherwise the answer envelope with the id echoed.
std::optional<nlohmann::json> handle_rpc_message(AppHandle& app, const Json& message);

}  // namespace tov
