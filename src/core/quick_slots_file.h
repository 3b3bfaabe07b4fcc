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
#include "core/state_file_type.h"

namespace tov {

extern const StateFileType<std::vector<QuickSlot>> kQuickSlotsFile;

// The file's slots in file order, unchecked; empty on any failure.
std::vector<QuickSlot> load_quick_slots(AppHandle& app);

// The key order of the slot objects: the file and the pages' "get_quick_slots" answer
// write "slot", "name", "content"; MCP clients get "content", "name", "slot".
enum class SlotKeyOrder { SlotFirst, Ascending };

// The compact array of the slots in the given order.
std::string quick_slots_to_json(const std::vector<QuickSlot>& slots, SlotKeyOrder keys = SlotKeyOrder::SlotFirst);
std::optional<std::vector<QuickSlot>> parse_quick_slots(std::string_view text);
bool read_quick_slot(const Json& v, QuickSlot& out);

// The slot as the pages declare it, from the same fields.
std::string quick_slot_page_interface();

// Removes every slot whose key equals the given text byte for byte.
void remove_quick_slot_by_key(std::vector<QuickSlot>& slots, std::string_view key);

}  // namespace tov
