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
#include "core/state_file_type.h"

namespace tov {

extern const StateFileType<std::vector<ClipItem>> kHistoryFile;

std::optional<std::filesystem::path> history_path(AppHandle& app);

// A history holding a larger id is refused at load: the ids given after it would wrap
// round to ones already given.
inline constexpr std::uint64_t kLargestClipId = (std::uint64_t(1) << 63) - 1;

// The id of a new entry (next_id, then raised); nothing once kLargestClipId has been
// given, so that no entry gets an id that the next load refuses.
std::optional<std::uint64_t> take_clip_id(AppState& state);
// The answer of an add that found no id left.
inline constexpr const char* kNoClipIdLeft = "the history has given out its last id, so nothing new is recorded";

// Entries in file order; empty on any error (an unreadable file is kept aside before
// the next save replaces it).
std::vector<ClipItem> load_history(AppHandle& app);

std::string history_to_json(const std::vector<ClipItem>& items);
// The same text handed over in pieces of about 1 MiB.
void encode_history(const std::vector<ClipItem>& items, const PutPiece& put);
// The same encoding of entries given in the order to write them.
// With element_ends, the offset just past each entry is added to it.
std::string history_to_json_ordered(const std::vector<const ClipItem*>& items,
                                    std::vector<std::size_t>* element_ends = nullptr);
void append_clip_json(std::string& out, const ClipItem& item);

// One entry of a whole document, read by the same fields as the streaming reader.
bool read_clip_item(const Json& v, ClipItem& out);

// The entry as the pages declare it, from the same fields.
std::string clip_item_page_interface();

// Parses the text of a history file (or backup): nothing when it is refused.
std::optional<std::vector<ClipItem>> parse_history(std::string_view text);

}  // namespace tov
