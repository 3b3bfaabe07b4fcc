/*
 * Edits go through one helper that changes the entries under the state lock and saves the
 * resulting copy after releasing it. Reading returns the cached answer if there is one; otherwise
 * it takes a copy and its version under the lock, encodes outside it, and locks again to offer the
 * result to the cache. The version ties the two together: an edit in between raises it, and the
 * late answer is then not kept.
 */
#include "core/history_ops.h"

#include <algorithm>
#include <mutex>

#include "core/ascii_json.h"
#include "core/history_file.h"
#include "core/list_edits.h"
#include "core/list_orders.h"

namespace tov {
namespace {

// The pointer leads into the vector, so it is good only until entries are added or removed, and
// only while the lock is held.
ClipItem* first_with_id(std::vector<ClipItem>& items, std::uint64_t id) {
    auto it = std::find_if(items.begin(), items.end(), [id](const ClipItem& c) { return c.id == id; });
    return it == items.end() ? nullptr : &*it;
}

// Applies one edit under the lock, then saves the copy it took after releasing it, so
// readers (the watcher, the MCP server) never wait for the disk.
template <class Edit>
Outcome edit_history(AppHandle& app, SharedState& shared, Edit edit) {
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // History::edit raises the version and drops the cached answer even when the edit found
        // nothing to change, so the next read encodes again.
        write = take_state_write(app, kHistoryFile, shared.state.history.edit(edit));
    }
    return write_state(write);
}

}  // namespace

HistoryAnswer get_history_answer(SharedState& shared) {
    std::shared_ptr<const std::vector<ClipItem>> copy;
    std::uint64_t version = 0;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        const History& history = shared.state.history;
        if (history.answer()) return {history.answer(), history.answer_ends()};
        // After an edit this shares the copy made for the save; only without one are the entries
        // copied here, under the lock.
        copy = history.entries_for_answer();
        version = history.version();
    }
    // Sorted and encoded outside the lock: nobody changes the copy.
    std::vector<const ClipItem*> order;
    order.reserve(copy->size());
    // The pointers lead into *copy, so sorting moves no texts; copy must live until the encoding
    // is done.
    for (const ClipItem& item : *copy) order.push_back(&item);
    sort_clips_pinned_newest(order);
    auto ends = std::make_shared<std::vector<std::size_t>>();
    std::string text = history_to_json_ordered(order, ends.get());
    // The ends go along because writing a character as an escape changes the length of the text
    // and shifts every offset after it.
    make_ascii_json(text, ends.get());
    auto answer = std::make_shared<const std::string>(std::move(text));
    std::shared_ptr<const std::vector<std::size_t>> kept_ends = std::move(ends);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // If the version has moved on, nothing is stored, yet the caller still gets this answer,
        // which shows the entries as they were when copied. Two readers that both found no answer
        // may each encode one; with the version unchanged, the later one replaces the earlier.
        shared.state.history.keep_answer(version, answer, kept_ends);
    }
    return {answer, kept_ends};
}

Outcome pin_item(std::uint64_t id, AppHandle& app, SharedState& shared) {
    return edit_history(app, shared, [id](std::vector<ClipItem>& items) {
        // A toggle, not a set: the same call made twice restores the first state.
        if (ClipItem* item = first_with_id(items, id)) item->pinned = !item->pinned;
    });
}

Outcome add_tag(std::uint64_t id, const std::string& tag, AppHandle& app, SharedState& shared) {
    return edit_history(app, shared, [id, &tag](std::vector<ClipItem>& items) {
        // The comparison is exact, so tags that differ only in case count as different.
        if (ClipItem* item = first_with_id(items, id))
            if (std::find(item->tags.begin(), item->tags.end(), tag) == item->tags.end()) item->tags.push_back(tag);
    });
}

Outcome remove_tag(std::uint64_t id, const std::string& tag, AppHandle& app, SharedState& shared) {
    return edit_history(app, shared, [id, &tag](std::vector<ClipItem>& items) {
        if (ClipItem* item = first_with_id(items, id)) remove_string_from_list(item->tags, tag);
    });
}

Outcome delete_item(std::uint64_t id, AppHandle& app, SharedState& shared) {
    return edit_history(app, shared, [id](std::vector<ClipItem>& items) { remove_entry_by_id(items, id); });
}

Outcome delete_template(std::uint64_t id, AppHandle& app, SharedState& shared) { return delete_item(id, app, shared); }

Outcome clear_history(AppHandle& app, SharedState& shared) {
    // Pinned entries survive, so the history need not be empty afterwards.
    return edit_history(app, shared, [](std::vector<ClipItem>& items) { keep_pinned_entries(items); });
}

}  // namespace tov
