// The page commands that read and edit the history. Each edit saves "history.json",
// also when no entry has the given id, from a copy taken under the state lock and
// written after it is released; the command returns once the file is written.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/outcome.h"

namespace tov {

// The page's answer: the whole history as history_to_json writes it, pinned entries
// first, then newest first, in ASCII (ascii_json.h); encoded once per change of the
// history and shared by every reader until the next change. With it, the offset just
// past each of its entries.
struct HistoryAnswer {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const std::vector<std::size_t>> ends;
};
HistoryAnswer get_history_answer(SharedState& shared);

// Each edit answers a failure when its change could not be saved (it stays in memory).
// Flips the pinned flag of the first entry with this id.
Outcome pin_item(std::uint64_t id, AppHandle& app, SharedState& shared);
// Appends the tag to the first entry with this id unless an equal tag is there.
Outcome add_tag(std::uint64_t id, const std::string& tag, AppHandle& app, SharedState& shared);
// Removes every equal tag from the first entry with this id.
Outcome remove_tag(std::uint64_t id, const std::string& tag, AppHandle& app, SharedState& shared);
// Removes every entry with this id.
Outcome delete_item(std::uint64_t id, AppHandle& app, SharedState& shared);
Outcome delete_template(std::uint64_t id, AppHandle& app, SharedState& shared);
// Keeps only the pinned entries.
Outcome clear_history(AppHandle& app, SharedState& shared);

}  // namespace tov
