// The quick-slot file "quick_slots.json": one compact JSON array of slot objects in
// stored order (the order in which the slots were set).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/outcome.h"
#include "core/app_state.h"
#include "core/json_read.h"

namespace tov {

std::optional<std::filesystem::path> quick_slots_path(AppHandle& app);

// The file's slots in file order, unchecked; empty on any failure.
std::vector<QuickSlot> load_quick_slots(AppHandle& app);
// A failed write is the outcome's error. The ticket orders a save made from a copy after
// the state lock was released (take it with state_file_ticket under the lock).
Outcome save_quick_slots(AppHandle& app, const std::vector<QuickSlot>& slots, std::uint64_t ticket);

// The key order of the slot objects: the file and the pages' "get_quick_slots" answer
// write "slot", "name", "content"; MCP clients get "content", "name", "slot".
enum class SlotKeyOrder { SlotFirst, Ascending };

// The compact array of the slots in the given order.
std::string quick_slots_to_json(const std::vector<QuickSlot>& slots, SlotKeyOrder keys = SlotKeyOrder::SlotFirst);
std::optional<std::vector<QuickSlot>> parse_quick_slots(std::string_view text);
bool read_quick_slot(const Json& v, QuickSlot& out);

// Removes every slot whose key equals the given text byte for byte.
void remove_quick_slot_by_key(std::vector<QuickSlot>& slots, std::string_view key);

}  // namespace tov
