/*
 * Answers the resource methods with JSON. The two lists are fixed and touch no state. A read takes
 * the state's lock, checks private mode, picks the history, the quick slots or one entry by uri,
 * and makes the text while still locked; wrapping it as the one content item needs no lock.
 * Failures travel as an RpcError in the outcome, which envelope in mcp_rpc.cpp writes out.
 */
#include "mcp/mcp_resources.h"

#include <mutex>

#include "core/list_orders.h"
#include "core/quick_slots_file.h"
#include "mcp/clip_summary.h"
#include "mcp/mcp_hidden.h"

namespace tov {
namespace {

constexpr std::string_view kHistoryUri = "tovarine://history";
constexpr std::string_view kQuickSlotsUri = "tovarine://quick-slots";
constexpr std::string_view kEntryPrefix = "tovarine://history/";

nlohmann::json resource(std::string_view name, std::string_view uri) {
    nlohmann::json r = nlohmann::json::object();
    r["mimeType"] = "application/json";
    r["name"] = name;
    r["uri"] = uri;
    return r;
}

// An optional "+", then digits only, within 64 bits.
std::optional<std::uint64_t> parse_entry_id(std::string_view s) {
    // One plus is dropped: "+12" gives 12, while "+" and "++1" give nothing.
    if (s.starts_with("+")) s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the next line cannot wrap. The largest value is
        // 18446744073709551615: after 1844674407370955161 a last digit 5 passes, while 6 lowers
        // the bound to 1844674407370955160 and is refused.
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
    }
    return value;
}

ToolOutcome failure(int code, std::string message) { return {nullptr, RpcError{code, std::move(message)}}; }

}  // namespace

nlohmann::json list_resources() {
    nlohmann::json result = nlohmann::json::object();
    result["resources"] = nlohmann::json::array(
        {resource("Clipboard history", kHistoryUri), resource("Quick slots", kQuickSlotsUri)});
    return result;
}

nlohmann::json list_resource_templates() {
    nlohmann::json result = nlohmann::json::object();
    result["resourceTemplates"] = nlohmann::json::array();
    return result;
}

ToolOutcome read_resource(SharedState& shared, const Json& params) {
    std::string uri;
    // A missing or non-text uri stays empty and ends as "unknown resource", or as the private mode
    // refusal.
    if (params.is_object())
        if (auto it = params.find("uri"); it != params.end() && it->is_string()) uri = it->get<std::string>();

    std::string text;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        const AppState& state = shared.state;
        if (state.mcp_config.private_mode) return failure(-32000, "MCP private mode is on");
        if (uri == kHistoryUri) {
            EntryRefs visible = filter_visible_entries(state);
            sort_clips_pinned_newest(visible);
            text = entries_to_json(visible);
        } else if (uri == kQuickSlotsUri) {
            text = quick_slots_to_json(state.quick_slots, SlotKeyOrder::Ascending);
        } else if (uri.starts_with(kEntryPrefix)) {
            std::optional<std::uint64_t> id = parse_entry_id(std::string_view(uri).substr(kEntryPrefix.size()));
            if (!id) return failure(-32602, "bad uri");
            // Points into the state's own history, so the text must be made before the lock is
            // released.
            const ClipItem* found = nullptr;
            for (const ClipItem& entry : state.history.items())
                if (entry.id == *id && is_visible_to_mcp(state, entry)) { found = &entry; break; }
            // A hidden entry gets the same answer as a missing one, so a client cannot learn that
            // the id exists.
            if (!found) return failure(-32000, "not found");
            text = summarize_clip(*found, true);
        } else {
            return failure(-32602, "unknown resource");
        }
    }
    nlohmann::json content = nlohmann::json::object();
    content["mimeType"] = "application/json";
    content["text"] = std::move(text);
    content["uri"] = uri;
    nlohmann::json result = nlohmann::json::object();
    result["contents"] = nlohmann::json::array({std::move(content)});
    return {std::move(result), std::nullopt};
}

}  // namespace tov
