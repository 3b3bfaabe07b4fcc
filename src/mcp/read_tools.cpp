// The five tools that only read: search_clips, list_clips, get_clip, list_quick_slots
// and get_stats. Each reads the state in one lock section.
#include <mutex>

#include "core/list_orders.h"
#include "core/quick_slots_file.h"
#include "core/usage_stats.h"
#include "mcp/clip_summary.h"
#include "mcp/mcp_audit.h"
#include "mcp/mcp_hidden.h"
#include "mcp/tool_call.h"

namespace tov {
nlohmann::json tool_search_clips(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    // A query that is absent or not a string becomes the empty text rather than an error.
    std::string query = args.string("query").value_or("");
    std::uint64_t limit = args.unsigned_int("limit").value_or(20);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        EntryRefs hits = filter_search_matches(shared.state, query);
        sort_clips_pinned_newest(hits);
        // The JSON is built before the lock is let go, so filtering, sorting and writing all see
        // the same history.
        text = first_entries_to_json(hits, limit);
    }
    // The audit call is handed the shared state and so comes after the lock block: std::mutex
    // cannot be locked twice by one thread.
    record_audit(app, shared, "search_clips", query, "ok", std::nullopt);
    return tool_result_ok(text);
}

nlohmann::json tool_list_clips(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    std::uint64_t limit = args.unsigned_int("limit").value_or(50);
    // Both numbers count clips, not pages: offset 100 with limit 50 asks for the third page of
    // fifty.
    std::uint64_t offset = args.unsigned_int("offset").value_or(0);
    std::optional<std::string> type = args.string("type");
    bool pinned_only = args.boolean("pinned_only").value_or(false);
    std::string text;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // Filtering and sorting come before paging, so offset and limit apply to the list as the
        // client sees it, pinned clips first.
        EntryRefs listed = filter_listed_entries(shared.state, pinned_only, type);
        sort_clips_pinned_newest(listed);
        text = page_entries_to_json(listed, offset, limit);
    }
    record_audit(app, shared, "list_clips", "", "ok", std::nullopt);
    return tool_result_ok(text);
}

nlohmann::json tool_get_clip(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    std::optional<std::uint64_t> id = args.unsigned_int("id");
    // Without a usable id the call ends before the state is locked.
    if (!id) return tool_result_error("missing id");
    std::optional<std::string> text;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (const ClipItem& entry : shared.state.history.items()) {
            // A hidden clip is passed over just like one with another id. Both cases leave text
            // empty and end in the same message, which does not tell the client that a hidden clip
            // exists.
            if (entry.id != *id || !is_visible_to_mcp(shared.state, entry)) continue;
            text = summarize_clip(entry, true);
            break;
        }
    }
    std::string target = std::to_string(*id);
    if (!text) {
        record_audit(app, shared, "get_clip", target, "error", std::nullopt);
        return tool_result_error("clip " + target + " not found or hidden");
    }
    record_audit(app, shared, "get_clip", target, "ok", std::nullopt);
    return tool_result_ok(*text);
}

nlohmann::json tool_list_quick_slots(AppHandle& app, SharedState& shared) {
    std::string text;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // A fixed key order keeps the answer the same for the same slots.
        text = quick_slots_to_json(shared.state.quick_slots, SlotKeyOrder::Ascending);
    }
    record_audit(app, shared, "list_quick_slots", "", "ok", std::nullopt);
    return tool_result_ok(text);
}

nlohmann::json tool_get_stats(AppHandle& app, SharedState& shared) {
    // No lock is taken here; get_stats receives the shared state itself, along with the run's
    // clock.
    std::string text = usage_stats_to_json(get_stats(shared, app.run_parts().clock), StatsForm::McpSummary);
    record_audit(app, shared, "get_stats", "", "ok", std::nullopt);
    return tool_result_ok(text);
}

}  // namespace tov
