// Small edits of stored lists, shared by the page commands and the MCP tools. Each
// keeps the order of what it leaves in place.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"

namespace tov {

// Removes every entry with this id (a hand-edited file may hold an id twice).
void remove_entry_by_id(std::vector<ClipItem>& items, std::uint64_t id);

// Removes every entry that is not pinned.
void keep_pinned_entries(std::vector<ClipItem>& items);

// Removes every element equal, byte for byte, to the given text.
void remove_string_from_list(std::vector<std::string>& list, std::string_view text);

// Positions of the unpinned entries, in list order.
std::vector<std::uint64_t> unpinned_entry_indices(const std::vector<ClipItem>& history);

// Which unpinned entries a trim takes first. The two callers answer differently when
// the list order is not the id order (a hand-edited file) or every older entry is pinned.
enum class TrimRule {
    // A captured copy: the smallest ids first, the new entry among them, so with every
    // other entry pinned it goes again at once.
    SmallestIds,
    // add_clip: the first entries in list order, never the last one (the entry just
    // added), so a list of pinned entries grows beyond the limit instead.
    ListOrderKeepingLast,
};

// Removes unpinned entries by the rule until no more than max_history remain or none
// is left to take. Pinned entries always stay.
void trim_history(std::vector<ClipItem>& items, std::uint64_t max_history, TrimRule rule);

}  // namespace tov
