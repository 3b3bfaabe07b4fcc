// The page commands that read and edit the history. Each edit saves "history.json"
// while it still holds the state lock, also when no entry has the given id, so the
// file always follows the list in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"

namespace tov {

// A copy of the whole history, pinned entries first, then newest first. The page's
// answer is history_to_json of it.
std::vector<ClipItem> get_history(SharedState& shared);

// Flips the pinned flag of the first entry with this id.
void pin_item(std::uint64_t id, AppHandle& app, SharedState& shared);
// Appends the tag to the first entry with this id unless an equal tag is there.
void add_tag(std::uint64_t id, const std::string& tag, AppHandle& app, SharedState& shared);
// Removes every equal tag from the first entry with this id.
void remove_tag(std::uint64_t id, const std::string& tag, AppHandle& app, SharedState& shared);
// Removes every entry with this id.
void delete_item(std::uint64_t id, AppHandle& app, SharedState& shared);
void delete_template(std::uint64_t id, AppHandle& app, SharedState& shared);
// Keeps only the pinned entries.
void clear_history(AppHandle& app, SharedState& shared);

}  // namespace tov
