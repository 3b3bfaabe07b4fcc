// How MCP clients see history entries: the summary object, the search match, and the
// filters and pagers of the list tools (over references, without copying entries).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.h"

namespace tov {

// Appends the summary as compact JSON, keys in byte order; full adds the text.
void append_clip_summary(std::string& out, const ClipItem& entry, bool full);
std::string summarize_clip(const ClipItem& entry, bool full);

// Called with the state lock held. lower_query is the query already lower-cased.
bool fuzzy_match(std::string_view lower_query, const ClipItem& entry, const AppState& state);

using EntryRefs = std::vector<const ClipItem*>;

// Each keeps the list order; called with the state lock held.
EntryRefs filter_search_matches(const AppState& state, std::string_view query);
EntryRefs filter_listed_entries(const AppState& state, bool pinned_only, const std::optional<std::string>& type);
EntryRefs filter_visible_entries(const AppState& state);

// The short summaries of the first limit references / of at most limit references
// after skipping offset; both as a compact JSON array.
std::string first_entries_to_json(const EntryRefs& refs, std::uint64_t limit);
std::string page_entries_to_json(const EntryRefs& refs, std::uint64_t offset, std::uint64_t limit);
std::string entries_to_json(const EntryRefs& refs);

}  // namespace tov
