// paste_quick_slot lives apart from the other quick-slot commands because it alone
// reaches the clipboard.
#include <mutex>
#include <optional>

#include "core/clipboard_write.h"
#include "core/quick_slots.h"

namespace tov {

bool paste_quick_slot(const std::string& slot, AppHandle& app, SharedState& shared) {
    std::optional<std::string> content;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (const QuickSlot& q : shared.state.quick_slots) {
            if (q.slot == slot) {
                content = q.content;
                break;
            }
        }
    }
    if (!content) return false;
    // The paste takes the state lock itself; its failure is not the answer's concern.
    static_cast<void>(paste_text(app, shared, *content));
    return true;
}

}  // namespace tov
