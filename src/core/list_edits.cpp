/*
 * Edits lists in place, by a simple condition or, for trimming, by a count. Trimming gathers the
 * unpinned positions, lets the rule order or shorten them, marks the first few and then closes the
 * gaps in one pass.
 */
#include "core/list_edits.h"

#include <algorithm>

#include "core/list_orders.h"

namespace tov {

void remove_entry_by_id(std::vector<ClipItem>& items, std::uint64_t id) {
    std::erase_if(items, [id](const ClipItem& c) { return c.id == id; });
}

void keep_pinned_entries(std::vector<ClipItem>& items) {
    std::erase_if(items, [](const ClipItem& c) { return !c.pinned; });
}

void remove_string_from_list(std::vector<std::string>& list, std::string_view text) {
    std::erase_if(list, [text](const std::string& s) { return s == text; });
}

std::vector<std::uint64_t> unpinned_entry_indices(const std::vector<ClipItem>& history) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < history.size(); ++i)
        if (!history[i].pinned) out.push_back(i);
    return out;
}

void trim_history(std::vector<ClipItem>& items, std::uint64_t max_history, TrimRule rule) {
    // Also keeps the subtraction below from wrapping.
    if (items.size() <= max_history) return;
    auto positions = unpinned_entry_indices(items);
    if (rule == TrimRule::SmallestIds) {
        sort_indices_oldest_first(positions, items);
    } else if (!positions.empty() && positions.back() + 1 == items.size()) {
        // Positions ascend here, so only the last can be the list's final entry.
        positions.pop_back();
    }
    // With five entries, a limit of 3 and one unpinned, min(2, 1) removes one and four stay.
    std::uint64_t n = std::min<std::uint64_t>(items.size() - max_history, positions.size());
    if (n == 0) return;
    // Marks are needed because positions may be in id order, not list order.
    std::vector<bool> remove(items.size(), false);
    for (std::uint64_t i = 0; i < n; ++i) remove[positions[i]] = true;
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!remove[i]) {
            // Skips moving an entry onto itself.
            if (out != i) items[out] = std::move(items[i]);
            ++out;
        }
    items.resize(out);
}

}  // namespace tov
