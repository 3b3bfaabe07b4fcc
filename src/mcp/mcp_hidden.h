// Entries hidden from MCP clients: the ids the user hid one by one, kept in
// "mcp_hidden.json", and the one visibility test every listing, search and read uses.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/outcome.h"
#include "core/state_file_type.h"

namespace tov {

extern const StateFileType<std::set<std::uint64_t>> kMcpHiddenFile;

std::optional<std::filesystem::path> mcp_hidden_path(AppHandle& app);

// The ids of a hidden-ids text (a JSON array of unsigned integers), or nothing.
std::optional<std::set<std::uint64_t>> parse_mcp_hidden(std::string_view text);
std::string mcp_hidden_to_json(const std::set<std::uint64_t>& ids);
// The ids of the file; empty on any failure. When the file is there but cannot be used,
// `problem` is the reason the server stays off (and a line on standard error).
std::set<std::uint64_t> load_mcp_hidden_ids(AppHandle& app, std::string* problem = nullptr);
// What the settings show while the list is unknown.
std::string mcp_hidden_unreadable_text(const std::string& why);

// Under the state lock: the write of the state's hidden ids (write_state after the lock).
StateWrite take_hidden_ids_save(AppHandle& app, const AppState& state);

// Called with the state lock held: true when the entry may be shown to MCP clients.
bool is_visible_to_mcp(const AppState& state, const ClipItem& entry);

// Page commands. A successful save of a list that could not be read at start makes it
// known again, and starts the server when it is switched on.
Outcome set_mcp_hidden(std::uint64_t id, bool hidden, AppHandle& app, SharedState& shared);
std::vector<std::uint64_t> get_mcp_hidden_ids(SharedState& shared);
// Why the server stays off for want of the hidden list; empty when the list is known.
std::string mcp_hidden_unreadable(SharedState& shared);

// For the clipboard watcher, under the state lock, when it records a text again under
// a new id: a hidden entry stays hidden. Answers the save to write after the lock is
// released when the set changed.
std::optional<StateWrite> carry_mcp_hidden_on_recopy(AppHandle& app, AppState& state, std::uint64_t old_id,
                                                        std::uint64_t new_id);

// The same as the watcher's re-copy hook: called under the state lock, it answers the
// write of "mcp_hidden.json" to run after the lock is released (nothing to do when the
// old id was not hidden).
using RecopyHook = std::function<std::function<void()>(AppState& state, std::uint64_t old_id, std::uint64_t new_id)>;
RecopyHook mcp_hidden_recopy_hook(AppHandle& app);

}  // namespace tov
