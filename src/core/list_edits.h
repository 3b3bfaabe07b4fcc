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

}  // namespace tov
