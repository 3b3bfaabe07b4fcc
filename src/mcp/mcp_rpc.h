// JSON-RPC 2.0 messages of the MCP endpoint: one message in, an answer or nothing out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/json_read.h"

namespace tov {

// Nothing for a notification (no id, or id null) and for anything that is not an
// object; otherwise the answer envelope as compact JSON text, with the id echoed as
// raw_id, its text exactly as the client wrote it.
std::optional<std::string> handle_rpc_message(AppHandle& app, SharedState& shared, const Json& message, std::string_view raw_id);

}  // namespace tov
