#include "core/quick_slots.h"

#include <mutex>

#include "core/list_orders.h"
#include "core/quick_slots_file.h"

namespace tov {

bool is_valid_quick_slot_key(const std::string& slot) {
    if (slot.size() != 1) return false;
    char c = slot[0];
    return (c >= 'a' && c <= 'z') || (c >= '1' && c <= '9');
}

std::optional<std::string> set_quick_slot(const std::string& slot, const std::string& name,
                                          const std::string& content, AppHandle& app, SharedState& shared) {
    if (!is_valid_quick_slot_key(slot)) return "Invalid slot: " + slot;
    std::lock_guard<std::mutex> lock(shared.mutex);
    std::vector<QuickSlot>& slots = shared.state.quick_slots;
    remove_quick_slot_by_key(slots, slot);
    slots.push_back(QuickSlot{slot, name, content});
    save_quick_slots(app, slots);
    return std::nullopt;
}

void clear_quick_slot(const std::string& slot, AppHandle& app, SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    remove_quick_slot_by_key(shared.state.quick_slots, slot);
    save_quick_slots(app, shared.state.quick_slots);
}

std::vector<QuickSlot> get_quick_slots(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    std::vector<QuickSlot> copy = shared.state.quick_slots;
    sort_quick_slots_by_slot(copy);
    return copy;
}

}  // namespace tov
