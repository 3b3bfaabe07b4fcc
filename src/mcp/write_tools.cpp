// The seven tools that change the history, the quick slots or the clipboard. Each
// changes the state in its own lock section and saves, logs and announces after it.
#include <algorithm>
#include <mutex>

#include "core/clipboard_watcher.h"
#include "core/clipboard_write.h"
#include "core/history_file.h"
#include "core/list_edits.h"
#include "core/quick_slots.h"
#include "core/unicode_text.h"
#include "mcp/mcp_approval.h"
#include "mcp/mcp_audit.h"
#include "mcp/mcp_hidden.h"
#include "mcp/tool_call.h"

namespace tov {
namespace {

constexpr std::size_t kDetailChars = 40;

// Runs the change under the state lock and, when it edited the history (it answers the
// copy the edit gave, null when it left the history alone), saves it and announces the
// change. The state lock orders the changes, and the save's ticket the file's writes;
// the write itself runs after the lock.
struct HistoryChange {
    bool changed = false;
    Outcome saved = Outcome::success();  // a failure when the change could not be saved
};

template <class Change>
HistoryChange change_history(AppHandle& app, SharedState& shared, Change change) {
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        History::Copy edited = change(shared.state);
        if (!edited) return {};
        write = take_state_write(app, kHistoryFile, std::move(edited));
    }
    Outcome saved = write_state(write);
    app.emit_event("clip-updated", nullptr);
    return {true, std::move(saved)};
}

// The answer of a tool whose change is made: its success text, or that text with the
// reason the change could not be saved, as an error. The log says the same.
nlohmann::json answer_change(AppHandle& app, SharedState& shared, const char* tool, const std::string& target,
                             std::optional<bool> approved, const Outcome& saved, const std::string& done) {
    record_audit(app, shared, tool, target, saved.ok() ? "ok" : "error", approved);
    if (saved.failed()) return tool_result_error(done + ": " + saved.error());
    return tool_result_ok(done);
}

// Runs the call at once when its tool needs no approval; otherwise hands the question
// back, with what the call does once it is answered.
ToolOutcome once_approved(AppHandle& app, SharedState& shared, ApprovalAsk ask, std::function<nlohmann::json()> go) {
    if (!approval_required(shared, ask.tool)) return {go(), {}, {}, {}};
    ToolOutcome outcome;
    outcome.then = [&app, &shared, tool = ask.tool, detail = ask.detail, go = std::move(go)](ApprovalAnswer answer) {
        if (answer == ApprovalAnswer::approved) return go();
        record_audit(app, shared, tool, detail, "denied", false);
        if (answer == ApprovalAnswer::too_many_waiting)
            return tool_result_error("too many calls are waiting for approval (at most " +
                                     std::to_string(kMaxWaitingApprovals) + "); try again once they are answered");
        return tool_result_error("operation not approved");
    };
    outcome.ask = std::move(ask);
    return outcome;
}

// The text of the entry with this id that MCP clients may see, if there is one.
std::optional<std::string> visible_entry_text(SharedState& shared, std::uint64_t id) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    for (const ClipItem& entry : shared.state.history.items())
        if (entry.id == id && is_visible_to_mcp(shared.state, entry)) return entry.text;
    return std::nullopt;
}

}  // namespace

nlohmann::json tool_add_clip(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    std::optional<std::string> text = args.string("text");
    if (!text || text->empty()) return tool_result_error("missing text");
    // The same cap as a copy the watcher records: one entry may not swell the history.
    if (count_chars(*text) > kMaxCapturedChars)
        return tool_result_error("text too long: at most " + std::to_string(kMaxCapturedChars) + " characters");
    std::uint64_t id = 0;
    bool no_id_left = false;
    HistoryChange change = change_history(app, shared, [&](AppState& state) -> History::Copy {
        std::optional<std::uint64_t> taken = take_clip_id(state);
        if (!taken) {
            no_id_left = true;
            return nullptr;
        }
        id = *taken;
        return state.history.edit([&](History::Entries& items) {
            items.push_back({id, *text, false, unix_now_secs(app.run_parts().clock), {}});
            trim_history(items, state.max_history, TrimRule::ListOrderKeepingLast);
        });
    });
    if (no_id_left) return tool_result_error(kNoClipIdLeft);
    std::string target = std::to_string(id);
    return answer_change(app, shared, "add_clip", target, std::nullopt, change.saved, "added clip " + target);
}

nlohmann::json tool_pin_clip(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    std::optional<std::uint64_t> id = args.unsigned_int("id");
    if (!id) return tool_result_error("missing id");
    bool pinned = args.boolean("pinned").value_or(true);
    HistoryChange change = change_history(app, shared, [&](AppState& state) -> History::Copy {
        const History::Entries& items = state.history.items();
        auto found = std::find_if(items.begin(), items.end(),
                                  [&](const ClipItem& e) { return e.id == *id && is_visible_to_mcp(state, e); });
        if (found == items.end()) return nullptr;
        const std::size_t at = std::size_t(found - items.begin());
        return state.history.edit([&](History::Entries& entries) { entries[at].pinned = pinned; });
    });
    std::string target = std::to_string(*id);
    if (!change.changed) return tool_result_error("clip " + target + " not found");
    return answer_change(app, shared, "pin_clip", target, std::nullopt, change.saved,
                         "clip " + target + " pinned=" + (pinned ? "true" : "false"));
}

nlohmann::json tool_set_quick_slot(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    std::string slot = args.string("slot").value_or("");
    std::string name = args.string("name").value_or("");
    std::string content = args.string("content").value_or("");
    if (!is_valid_quick_slot_key(slot)) return tool_result_error("invalid slot (use 1-9 or a-z)");
    Outcome saved = set_quick_slot(slot, name, content, app, shared, SlotPlacement::KeepPlace);
    return answer_change(app, shared, "set_quick_slot", slot, std::nullopt, saved, "quick slot " + slot + " set");
}

ToolOutcome tool_copy_to_clipboard(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    std::optional<std::string> text = args.string("text");
    if (!text || text->empty()) return {tool_result_error("missing text"), {}, {}, {}};
    std::string detail = first_chars(*text, kDetailChars);
    return once_approved(app, shared, {"copy_to_clipboard", detail, {*text, std::nullopt}}, [&app, &shared, detail, text = *text] {
        if (Outcome written = write_to_clipboard(app, shared, text); written.failed()) {
            record_audit(app, shared, "copy_to_clipboard", detail, "error", true);
            return tool_result_error(written.error());
        }
        record_audit(app, shared, "copy_to_clipboard", detail, "ok", true);
        return tool_result_ok("copied to clipboard");
    });
}

ToolOutcome tool_delete_clip(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    std::optional<std::uint64_t> id = args.unsigned_int("id");
    if (!id) return {tool_result_error("missing id"), {}, {}, {}};
    std::string target = std::to_string(*id);
    std::optional<std::string> text = visible_entry_text(shared, *id);
    // Nothing to delete: nothing to ask the user about either.
    if (!text) {
        record_audit(app, shared, "delete_clip", target, "ok", true);
        return {tool_result_ok("deleted clip " + target), {}, {}, {}};
    }
    return once_approved(app, shared, {"delete_clip", target, {text, std::nullopt}}, [&app, &shared, target, id = *id] {
        HistoryChange change = change_history(app, shared, [&](AppState& state) {
            // An entry hidden from MCP clients is out of their reach: it stays. The entry may
            // have gone while the user was asked; then nothing is removed.
            return state.history.edit([&](History::Entries& items) {
                std::erase_if(items, [&](const ClipItem& e) { return e.id == id && is_visible_to_mcp(state, e); });
            });
        });
        return answer_change(app, shared, "delete_clip", target, true, change.saved, "deleted clip " + target);
    });
}

ToolOutcome tool_clear_history(AppHandle& app, SharedState& shared) {
    std::uint64_t unpinned = 0;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        for (const ClipItem& entry : shared.state.history.items())
            if (!entry.pinned) ++unpinned;
    }
    return once_approved(app, shared, {"clear_history", "non-pinned", {std::nullopt, unpinned}}, [&app, &shared] {
        std::size_t removed = 0;
        HistoryChange change = change_history(app, shared, [&](AppState& state) {
            return state.history.edit([&](History::Entries& items) {
                std::size_t before = items.size();
                keep_pinned_entries(items);
                removed = before - items.size();
            });
        });
        return answer_change(app, shared, "clear_history", "non-pinned", true, change.saved,
                             "cleared " + std::to_string(removed) + " items");
    });
}

ToolOutcome tool_paste_clip(AppHandle& app, SharedState& shared, const ToolArgs& args) {
    std::optional<std::string> text = args.string("text");
    // The entry to look at again once approved, when the call names one.
    std::optional<std::uint64_t> entry;
    if (!text) {
        entry = args.unsigned_int("id");
        if (!entry) return {tool_result_error("missing text or id"), {}, {}, {}};
        text = visible_entry_text(shared, *entry);
        if (!text) return {tool_result_error("clip " + std::to_string(*entry) + " not found"), {}, {}, {}};
    }
    std::string detail = first_chars(*text, kDetailChars);
    return once_approved(app, shared, {"paste_clip", detail, {*text, std::nullopt}}, [&app, &shared, detail, entry, text = *text] {
        // Other requests ran while the user was asked: the entry may be gone or hidden now.
        if (entry && visible_entry_text(shared, *entry) != text)
            return tool_result_error("clip " + std::to_string(*entry) + " not found");
        if (Outcome pasted = paste_text(app, shared, text); pasted.failed()) {
            record_audit(app, shared, "paste_clip", detail, "error", true);
            return tool_result_error(pasted.error());
        }
        record_audit(app, shared, "paste_clip", detail, "ok", true);
        return tool_result_ok("pasted");
    });
}

}  // namespace tov
