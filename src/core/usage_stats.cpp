/*
 * Gathers the statistics in one pass over the history and turns them into JSON. get_stats computes
 * them under the state lock; the result holds its own copies, so usage_stats_to_json can run after
 * the lock is released. Each JSON form is a table of keys and append functions, and one routine
 * writes either table in its order.
 */
#include "core/usage_stats.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <span>
#include <utility>

#include "core/clip_kind.h"
#include "core/json_write.h"
#include "core/list_orders.h"
#include "core/unicode_text.h"

namespace tov {
namespace {

constexpr std::size_t kTopTagCount = 5;
constexpr std::uint64_t kSecondsPerDay = 86400;

using Counts = std::map<std::string, std::uint64_t>;
using Names = std::vector<std::string>;

// The field is a template argument, so every instance has the plain function pointer type that
// StatsMember stores.
template <std::uint64_t UsageStats::*Field>
void append_number(std::string& out, const UsageStats& s) {
    out += std::to_string(s.*Field);
}

template <Counts UsageStats::*Field>
void append_counts(std::string& out, const UsageStats& s) {
    out.push_back('{');
    bool first = true;
    // The map is walked in key order, so equal counts give equal text.
    for (const auto& [name, count] : s.*Field) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, name);
        out.push_back(':');
        out += std::to_string(count);
    }
    out.push_back('}');
}

template <Names UsageStats::*Field>
void append_names(std::string& out, const UsageStats& s) {
    const Names& names = s.*Field;
    out.push_back('[');
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, names[i]);
    }
    out.push_back(']');
}

struct StatsMember {
    const char* key;
    void (*append_value)(std::string& out, const UsageStats& s);
};

constexpr StatsMember kTotalItems{"total_items", append_number<&UsageStats::total_items>};
constexpr StatsMember kPinnedCount{"pinned_count", append_number<&UsageStats::pinned_count>};
constexpr StatsMember kTypeCounts{"type_counts", append_counts<&UsageStats::type_counts>};
constexpr StatsMember kMostUsed{"most_used", append_names<&UsageStats::most_used>};
constexpr StatsMember kTotalCopies{"total_copies", append_number<&UsageStats::total_copies>};
constexpr StatsMember kAvgChars{"avg_chars", append_number<&UsageStats::avg_chars>};
constexpr StatsMember kOldestItemDays{"oldest_item_days", append_number<&UsageStats::oldest_item_days>};
constexpr StatsMember kTaggedItems{"tagged_items", append_number<&UsageStats::tagged_items>};
constexpr StatsMember kTagCounts{"tag_counts", append_counts<&UsageStats::tag_counts>};
constexpr StatsMember kTopTags{"top_tags", append_names<&UsageStats::top_tags>};

// The order here is the order in the JSON; a new statistic reaches a form only when it is listed
// in that form's table.
constexpr std::array<StatsMember, 10> kFullMembers = {kTotalItems, kPinnedCount,    kTypeCounts,  kMostUsed,  kTotalCopies,
                                                      kAvgChars,   kOldestItemDays, kTaggedItems, kTagCounts, kTopTags};
constexpr std::array<StatsMember, 6> kMcpSummaryMembers = {kAvgChars,    kPinnedCount, kTaggedItems,
                                                           kTotalCopies, kTotalItems,  kTypeCounts};

std::string stats_object(const UsageStats& s, std::span<const StatsMember> members) {
    std::string out;
    for (std::size_t m = 0; m < members.size(); ++m) {
        append_json_member_key(out, members[m].key, m == 0);
        members[m].append_value(out, s);
    }
    out.push_back('}');
    return out;
}

}  // namespace

UsageStats compute_usage_stats(const std::vector<ClipItem>& items, std::uint64_t paste_count,
                               std::uint64_t now_secs) {
    UsageStats s;
    s.total_items = items.size();
    s.total_copies = paste_count;
    std::uint64_t total_chars = 0;
    // Starts at the largest value so that the first entry's time replaces it; an empty history
    // leaves it unused.
    std::uint64_t oldest = UINT64_MAX;
    for (const ClipItem& item : items) {
        if (item.pinned) ++s.pinned_count;
        ++s.type_counts[std::string(clip_kind_name(classify_kind(item.text)))];
        total_chars += count_chars(item.text);
        oldest = std::min(oldest, item.created_at);
        if (!item.tags.empty()) ++s.tagged_items;
        // tagged_items counts the entry once, while each of its tags adds one to that tag's count.
        for (const std::string& tag : item.tags) ++s.tag_counts[tag];
    }
    // With no entries both values stay 0, which also avoids dividing by zero.
    if (!items.empty()) {
        // Rounded down: 10 characters in 4 entries give 2.
        s.avg_chars = total_chars / s.total_items;
        // Whole days only: an age of 180000 seconds gives 2. An entry dated later than now gives
        // 0, where the unsigned subtraction would wrap around.
        s.oldest_item_days = now_secs > oldest ? (now_secs - oldest) / kSecondsPerDay : 0;
    }
    // The map is ordered by tag, so the pairs are copied out to be sorted by count.
    std::vector<std::pair<std::string, std::uint64_t>> pairs(s.tag_counts.begin(), s.tag_counts.end());
    sort_counts_desc(pairs);
    for (std::size_t i = 0; i < pairs.size() && i < kTopTagCount; ++i) s.top_tags.push_back(pairs[i].first);
    return s;
}

UsageStats get_stats(SharedState& shared, const Clock& clock) {
    // Held for the whole computation, so that the entries and the paste count belong to the same
    // moment.
    std::lock_guard<std::mutex> lock(shared.mutex);
    return compute_usage_stats(shared.state.history.items(), shared.state.paste_count, unix_now_secs(clock));
}

std::string usage_stats_to_json(const UsageStats& s, StatsForm form) {
    return form == StatsForm::Full ? stats_object(s, kFullMembers) : stats_object(s, kMcpSummaryMembers);
}

}  // namespace tov
