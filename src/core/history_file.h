// The history file "history.json": one compact JSON array of entries in stored order.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/json_read.h"
#include "core/state_file.h"

namespace tov {

std::optional<std::filesystem::path> history_path(AppHandle& app);

// A history holding a larger id is refused at load: the ids given after it would wrap
// round to ones already given.
inline constexpr std::uint64_t kLargestClipId = (std::uint64_t(1) << 63) - 1;

// Entries in file order; empty on any error (an unreadable file is kept aside before
// the next save replaces it).
std::vector<ClipItem> load_history(AppHandle& app);
// A failure is the answer of the change (change_saved); the history in memory stays. The
// ticket orders saves made from copies after the lock is released; without one the save
// takes its place now.
Outcome save_history(AppHandle& app, const std::vector<ClipItem>& items);
Outcome save_history(AppHandle& app, const std::vector<ClipItem>& items, std::uint64_t ticket);

// A copy of the history to save after the state lock is released, ordered with the
// file's other writes by its ticket.
struct HistorySave {
    std::shared_ptr<const std::vector<ClipItem>> items;  // never null once taken
    std::uint64_t ticket = 0;
    bool has_path = false;
};
// Under the lock, after a change of the history: marks the change and takes the copy.
HistorySave take_history_save(AppHandle& app, AppState& state);
// After the lock is released; a failure as save_history's.
Outcome write_history_save(AppHandle& app, const HistorySave& save);

std::string history_to_json(const std::vector<ClipItem>& items);
// The same text handed over in pieces of about 1 MiB.
void encode_history(const std::vector<ClipItem>& items, const PutPiece& put);
// The same encoding of entries given in the order to write them.
std::string history_to_json_ordered(const std::vector<const ClipItem*>& items);
void append_clip_json(std::string& out, const ClipItem& item);

// Parses the text of a history file (or backup): nothing when it is refused.
std::optional<std::vector<ClipItem>> parse_history(std::string_view text);

}  // namespace tov
