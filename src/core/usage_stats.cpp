#include "core/usage_stats.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/clip_kind.h"
#include "core/json_write.h"
#include "core/list_orders.h"
#include "core/unicode_text.h"

namespace tov {
namespace {

constexpr std::size_t kTopTagCount = 5;
constexpr std::uint64_t kSecondsPerDay = 86400;

void append_member(std::string& out, const char* key, std::uint64_t value) {
    append_json_string(out, key);
    out.push_back(':');
    out += std::to_string(value);
}

void append_counts(std::string& out, const char* key, const std::map<std::string, std::uint64_t>& counts) {
    append_json_string(out, key);
    out += ":{";
    bool first = true;
    for (const auto& [name, count] : counts) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, name);
        out.push_back(':');
        out += std::to_string(count);
    }
    out.push_back('}');
}

void append_names(std::string& out, const char* key, const std::vector<std::string>& names) {
    append_json_string(out, key);
    out += ":[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, names[i]);
    }
    out.push_back(']');
}

}  // namespace

UsageStats compute_usage_stats(const std::vector<ClipItem>& items, std::uint64_t paste_count,
                               std::uint64_t now_secs) {
    UsageStats s;
    s.total_items = items.size();
    s.total_copies = paste_count;
    std::uint64_t total_chars = 0;
    std::uint64_t oldest = UINT64_MAX;
    for (const ClipItem& item : items) {
        if (item.pinned) ++s.pinned_count;
        ++s.type_counts[std::string(clip_kind_name(classify_kind(item.text)))];
        total_chars += count_chars(item.text);
        oldest = std::min(oldest, item.created_at);
        if (!item.tags.empty()) ++s.tagged_items;
        for (const std::string& tag : item.tags) ++s.tag_counts[tag];
    }
    if (!items.empty()) {
        s.avg_chars = total_chars / s.total_items;
        s.oldest_item_days = now_secs > oldest ? (now_secs - oldest) / kSecondsPerDay : 0;
    }
    std::vector<std::pair<std::string, std::uint64_t>> pairs(s.tag_counts.begin(), s.tag_counts.end());
    sort_counts_desc(pairs);
    for (std::size_t i = 0; i < pairs.size() && i < kTopTagCount; ++i) s.top_tags.push_back(pairs[i].first);
    return s;
}

UsageStats get_stats(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return compute_usage_stats(shared.state.history_items, shared.state.paste_count, unix_now_secs());
}

std::string usage_stats_to_json(const UsageStats& s) {
    std::string out = "{";
    append_member(out, "total_items", s.total_items);
    out.push_back(',');
    append_member(out, "pinned_count", s.pinned_count);
    out.push_back(',');
    append_counts(out, "type_counts", s.type_counts);
    out.push_back(',');
    append_names(out, "most_used", s.most_used);
    out.push_back(',');
    append_member(out, "total_copies", s.total_copies);
    out.push_back(',');
    append_member(out, "avg_chars", s.avg_chars);
    out.push_back(',');
    append_member(out, "oldest_item_days", s.oldest_item_days);
    out.push_back(',');
    append_member(out, "tagged_items", s.tagged_items);
    out.push_back(',');
    append_counts(out, "tag_counts", s.tag_counts);
    out.push_back(',');
    append_names(out, "top_tags", s.top_tags);
    out.push_back('}');
    return out;
}

}  // namespace tov
