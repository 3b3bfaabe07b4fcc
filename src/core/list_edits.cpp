#include "core/list_edits.h"

#include <algorithm>

namespace tov {

void remove_entry_by_id(std::vector<ClipItem>& items, std::uint64_t id) {
    std::erase_if(items, [id](const ClipItem& c) { return c.id == id; });
}

void keep_pinned_entries(std::vector<ClipItem>& items) {
    std::erase_if(items, [](const ClipItem& c) { return !c.pinned; });
}

void remove_string_from_list(std::vector<std::string>& list, std::string_view text) {
    std::erase_if(list, [text](const std::string& s) { return s == text; });
}

}  // namespace tov
