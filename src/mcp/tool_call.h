// "tools/call": the frame every tool runs in (private and read-only modes, unknown
// names), the argument kinds and the tool result form shared by all tools.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "core/json_read.h"
#include "mcp/mcp_approval.h"

namespace tov {

struct RpcError {
    int code = 0;
    std::string message;
};

// The tool result, or the protocol error (an unknown tool name only), or the question
// the call waits on with what it does once answered.
struct ToolOutcome {
    nlohmann::json result;
    std::optional<RpcError> error;
    std::optional<ApprovalAsk> ask;
    std::function<nlohmann::json(ApprovalAnswer)> then;
};

// The tool's arguments; a value of another kind than asked counts as absent.
struct ToolArgs {
    const Json* arguments = nullptr;  // null when "arguments" is not an object

    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::uint64_t> unsigned_int(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
};

nlohmann::json tool_result_ok(const std::string& text);
nlohmann::json tool_result_error(const std::string& text);

ToolOutcome call_tool(AppHandle& app, SharedState& shared, const Json& params);

// The tools' bodies, reached through their rows (tool_catalogue.h).
nlohmann::json tool_list_clips(AppHandle& app, SharedState& shared, const ToolArgs& args);
nlohmann::json tool_get_clip(AppHandle& app, SharedState& shared, const ToolArgs& args);
nlohmann::json tool_list_quick_slots(AppHandle& app, SharedState& shared);
nlohmann::json tool_search_clips(AppHandle& app, SharedState& shared, const ToolArgs& args);
nlohmann::json tool_get_stats(AppHandle& app, SharedState& shared);
nlohmann::json tool_add_clip(AppHandle& app, SharedState& shared, const ToolArgs& args);
nlohmann::json tool_pin_clip(AppHandle& app, SharedState& shared, const ToolArgs& args);
nlohmann::json tool_set_quick_slot(AppHandle& app, SharedState& shared, const ToolArgs& args);
ToolOutcome tool_copy_to_clipboard(AppHandle& app, SharedState& shared, const ToolArgs& args);
ToolOutcome tool_delete_clip(AppHandle& app, SharedState& shared, const ToolArgs& args);
ToolOutcome tool_clear_history(AppHandle& app, SharedState& shared);
ToolOutcome tool_paste_clip(AppHandle& app, SharedState& shared, const ToolArgs& args);

}  // namespace tov
