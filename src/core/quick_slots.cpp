/*
 * Checks, changes and lists the quick slots. Both edits hand edit_and_save a function that changes
 * the list, while the listing sorts a copy taken under the state lock, so the stored order stays
 * as it was.
 */
#include "core/quick_slots.h"

#include <algorithm>
#include <mutex>

#include "core/list_orders.h"
#include "core/quick_slots_file.h"

namespace tov {

bool is_valid_quick_slot_key(const std::string& slot) {
    if (slot.size() != 1) return false;
    char c = slot[0];
    return (c >= 'a' && c <= 'z') || (c >= '1' && c <= '9');
}

Outcome set_quick_slot(const std::string& slot, const std::string& name,
                       const std::string& content, AppHandle& app, SharedState& shared,
                       SlotPlacement placement) {
    if (!is_valid_quick_slot_key(slot)) return Outcome::failure("Invalid slot: " + slot);
    return edit_and_save(app, shared, kQuickSlotsFile, &AppState::quick_slots, [&](std::vector<QuickSlot>& slots) {
        // With slots a, b stored, setting a again gives a, b under KeepPlace and b, a under
        // MoveToEnd. KeepPlace changes the first match only; later entries with the same key stay.
        if (placement == SlotPlacement::KeepPlace) {
            auto found = std::find_if(slots.begin(), slots.end(), [&](const QuickSlot& q) { return q.slot == slot; });
            if (found != slots.end()) {
                found->name = name;
                found->content = content;
                return;
            }
        } else {
            remove_quick_slot_by_key(slots, slot);
        }
        slots.push_back(QuickSlot{slot, name, content});
    });
}

Outcome clear_quick_slot(const std::string& slot, AppHandle& app, SharedState& shared) {
    // The key is not validated here, so an entry loaded from the file under a key that
    // set_quick_slot refuses can still be removed.
    return edit_and_save(app, shared, kQuickSlotsFile, &AppState::quick_slots,
                         [&](std::vector<QuickSlot>& slots) { remove_quick_slot_by_key(slots, slot); });
}

std::vector<QuickSlot> get_quick_slots(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    std::vector<QuickSlot> copy = shared.state.quick_slots;
    sort_quick_slots_by_slot(copy);
    return copy;
}

}  // namespace tov
