// Usage statistics, computed afresh from the history on every call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "core/clock.h"

namespace tov {

struct UsageStats {
    std::uint64_t total_items = 0;
    std::uint64_t pinned_count = 0;
    std::map<std::string, std::uint64_t> type_counts;  // kind name -> entries of that kind
    std::vector<std::string> most_used;                // always empty
    std::uint64_t total_copies = 0;                    // pastes since the program started
    std::uint64_t avg_chars = 0;
    std::uint64_t oldest_item_days = 0;
    std::uint64_t tagged_items = 0;
    std::map<std::string, std::uint64_t> tag_counts;
    std::vector<std::string> top_tags;  // at most five, most used first
    bool operator==(const UsageStats&) const = default;
};

// The statistics of a history; now_secs is the current time.
UsageStats compute_usage_stats(const std::vector<ClipItem>& items, std::uint64_t paste_count,
                               std::uint64_t now_secs);

// The command body: computed under the state lock.
UsageStats get_stats(SharedState& shared, const Clock& clock);

// Which members the JSON holds, in which order.
enum class StatsForm {
    // The pages' "get_stats": all ten members in declared order.
    Full,
    // The MCP tool "get_stats": "avg_chars", "pinned_count", "tagged_items",
    // "total_copies", "total_items" and "type_counts", in this (ascending) order.
    McpSummary,
};

// Compact JSON of the statistics in the given form.
std::string usage_stats_to_json(const UsageStats& stats, StatsForm form = StatsForm::Full);

}  // namespace tov
