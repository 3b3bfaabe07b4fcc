// The quick-slot commands of the pages: keys 1-9 and a-z bound to a label and a text.
#pragma once

#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/outcome.h"

namespace tov {

// Only one byte, 1-9 or a-z, names a slot.
bool is_valid_quick_slot_key(const std::string& slot);

// Where the new label and text of a key that is already set go.
enum class SlotPlacement {
    // The page command: every entry of the key goes, the new one is appended.
    MoveToEnd,
    // The MCP tool: the key's first entry is overwritten where it stands (appended
    // when the key is not set).
    KeepPlace,
};

// Sets the slot by the placement and saves; answers "Invalid slot: <slot>" for any
// other key, changing nothing.
Outcome set_quick_slot(const std::string& slot, const std::string& name,
                       const std::string& content, AppHandle& app, SharedState& shared,
                       SlotPlacement placement = SlotPlacement::MoveToEnd);
// Removes the key's entries (whatever the text) and saves.
Outcome clear_quick_slot(const std::string& slot, AppHandle& app, SharedState& shared);
// A copy sorted 1-9 then a-z; quick_slots_to_json gives the page's answer.
std::vector<QuickSlot> get_quick_slots(SharedState& shared);
// Pastes the content of the first entry with this key: true when there is one, whether
// or not the paste itself worked; false (nothing pasted) otherwise.
bool paste_quick_slot(const std::string& slot, AppHandle& app, SharedState& shared);

}  // namespace tov
