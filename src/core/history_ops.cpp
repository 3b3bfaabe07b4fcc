#include "core/history_ops.h"

#include <algorithm>
#include <mutex>

#include "core/history_file.h"
#include "core/list_edits.h"
#include "core/list_orders.h"

namespace tov {
namespace {

ClipItem* first_with_id(std::vector<ClipItem>& items, std::uint64_t id) {
    auto it = std::find_if(items.begin(), items.end(), [id](const ClipItem& c) { return c.id == id; });
    return it == items.end() ? nullptr : &*it;
}

}  // namespace

std::vector<ClipItem> get_history(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    std::vector<ClipItem> copy = shared.state.history_items;
    sort_clips_pinned_newest(copy);
    return copy;
}

void pin_item(std::uint64_t id, AppHandle& app, SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (ClipItem* item = first_with_id(shared.state.history_items, id)) item->pinned = !item->pinned;
    save_history(app, shared.state.history_items);
}

void add_tag(std::uint64_t id, const std::string& tag, AppHandle& app, SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (ClipItem* item = first_with_id(shared.state.history_items, id)) {
        if (std::find(item->tags.begin(), item->tags.end(), tag) == item->tags.end()) item->tags.push_back(tag);
    }
    save_history(app, shared.state.history_items);
}

void remove_tag(std::uint64_t id, const std::string& tag, AppHandle& app, SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (ClipItem* item = first_with_id(shared.state.history_items, id)) remove_string_from_list(item->tags, tag);
    save_history(app, shared.state.history_items);
}

void delete_item(std::uint64_t id, AppHandle& app, SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    remove_entry_by_id(shared.state.history_items, id);
    save_history(app, shared.state.history_items);
}

void delete_template(std::uint64_t id, AppHandle& app, SharedState& shared) { delete_item(id, app, shared); }

void clear_history(AppHandle& app, SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    keep_pinned_entries(shared.state.history_items);
    save_history(app, shared.state.history_items);
}

}  // namespace tov
