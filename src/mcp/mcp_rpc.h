// JSON-RPC 2.0 messages of the MCP endpoint: one message in, an answer or nothing out.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/json_read.h"
#include "mcp/mcp_approval.h"

namespace tov {

// The answer to one message, or the question it waits on with how it is answered then.
struct RpcStep {
    std::optional<std::string> answer;
    std::optional<ApprovalAsk> ask;
    std::function<std::optional<std::string>(ApprovalAnswer)> then;
};

// Nothing for a notification (no id, or id null) and for anything that is not an
// object; otherwise the answer envelope as compact JSON text, with the id echoed as
// raw_id, its text exactly as the client wrote it.
RpcStep handle_rpc_message(AppHandle& app, SharedState& shared, const Json& message, std::string_view raw_id);

// True for a call of a tool that changes the history, the quick slots or the clipboard:
// once started, its answer must reach the client, whatever its size.
bool may_change_anything(const Json& message);

}  // namespace tov
