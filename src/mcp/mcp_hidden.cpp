/*
 * Keeps the set of entry ids withheld from MCP clients, in the shared state and in a JSON file.
 * Changes are made under the state lock, which also takes the write; the write itself runs after
 * the lock is released. While the stored list is unreadable a reason text stays in the state,
 * which hides every entry until a save made by the user succeeds and clears it.
 */
#include "mcp/mcp_hidden.h"

#include <mutex>

#include "core/json_read.h"
#include "core/state_file.h"
#include "mcp/mcp_server.h"
#include "mcp/secret_text.h"

namespace tov {

namespace {

void encode_mcp_hidden(const std::set<std::uint64_t>& ids, const PutPiece& put) { put(mcp_hidden_to_json(ids)); }

}  // namespace

const StateFileType<std::set<std::uint64_t>> kMcpHiddenFile{"mcp_hidden.json", encode_mcp_hidden, parse_mcp_hidden};

std::optional<std::filesystem::path> mcp_hidden_path(AppHandle& app) { return state_file_path(app, kMcpHiddenFile.name); }

std::optional<std::set<std::uint64_t>> parse_mcp_hidden(std::string_view text) {
    return read_document<std::set<std::uint64_t>>(text, read_u64_set);
}

std::string mcp_hidden_to_json(const std::set<std::uint64_t>& ids) {
    std::string out = "[";
    // The set is ordered, so ids 9 and 3 are written as [3,9] whatever the order they were hidden
    // in.
    for (std::uint64_t id : ids) {
        if (out.size() > 1) out.push_back(',');
        out += std::to_string(id);
    }
    out.push_back(']');
    return out;
}

std::set<std::uint64_t> load_mcp_hidden_ids(AppHandle& app, std::string* problem) {
    const auto path = mcp_hidden_path(app);
    std::string why;
    auto ids = load_state(app, kMcpHiddenFile, &why);
    // An empty set alone does not tell a failure from an empty list; the reason text does, so a
    // caller that must know has to pass problem.
    if (!why.empty()) {
        report_state_file_problem(app.run_parts().writer, *path,
                                  "the list of entries hidden from MCP clients " + path->string() +
                                      " could not be read (" + why +
                                      "); the MCP server stays off until the list is saved again");
        if (problem) *problem = mcp_hidden_unreadable_text(path->filename().string() + ": " + why);
    }
    return ids ? std::move(*ids) : std::set<std::uint64_t>{};
}

std::string mcp_hidden_unreadable_text(const std::string& why) {
    return "The MCP server stays off: the list of entries hidden from MCP clients could not be read (" + why +
           "). Hide or show an entry in the history window to save the list again; entries hidden before have "
           "to be hidden again.";
}

StateWrite take_hidden_ids_save(AppHandle& app, const AppState& state) {
    return take_state_write(app, kMcpHiddenFile, state.mcp_hidden_ids);
}

bool is_visible_to_mcp(const AppState& state, const ClipItem& entry) {
    if (!state.mcp_hidden_unreadable.empty()) return false;  // any entry may be one the user hid
    // The user's own choice holds whatever the redaction setting says; the text is examined only
    // for entries not hidden by id.
    if (state.mcp_hidden_ids.count(entry.id)) return false;
    if (!state.mcp_config.redact_secrets) return true;
    return !looks_like_secret(entry.text);
}

Outcome set_mcp_hidden(std::uint64_t id, bool hidden, AppHandle& app, SharedState& shared) {
    StateWrite save;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (hidden) shared.state.mcp_hidden_ids.insert(id);
        else shared.state.mcp_hidden_ids.erase(id);
        save = take_hidden_ids_save(app, shared.state);
    }
    // Written without the lock, so the disk does not hold up other users of the state.
    Outcome saved = write_state(save);
    // On failure the change stays in memory, but the unreadable reason is kept too, so everything
    // remains hidden and the server is not started from here.
    if (saved.failed()) return saved;
    bool start_server = false;
    {
        // The user's list is on disk again: the server may serve.
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.state.mcp_hidden_unreadable.empty()) {
            shared.state.mcp_hidden_unreadable.clear();
            start_server = shared.state.mcp_config.enabled;
        }
    }
    // Started after the lock is released, and only by the save that cleared the reason; later
    // saves find it empty and leave the server alone.
    if (start_server && !current_mcp_server(app)) start_mcp_server(app, shared);
    return saved;
}

std::string mcp_hidden_unreadable(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.state.mcp_hidden_unreadable;
}

std::vector<std::uint64_t> get_mcp_hidden_ids(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return {shared.state.mcp_hidden_ids.begin(), shared.state.mcp_hidden_ids.end()};
}

std::optional<StateWrite> carry_mcp_hidden_on_recopy(AppHandle& app, AppState& state, std::uint64_t old_id,
                                                        std::uint64_t new_id) {
    if (!state.mcp_hidden_ids.count(old_id)) return std::nullopt;
    // The old id stays in the set beside the new one: hiding 7 and copying it again as 12 gives
    // {7, 12}. If 12 is already there, nothing changed and no write is needed.
    if (!state.mcp_hidden_ids.insert(new_id).second) return std::nullopt;
    // A list that could not be read is replaced only by the user's own save.
    if (!state.mcp_hidden_unreadable.empty()) return std::nullopt;
    return take_hidden_ids_save(app, state);
}

RecopyHook mcp_hidden_recopy_hook(AppHandle& app) {
    // app is held by reference and must outlive the hook.
    return [&app](AppState& state, std::uint64_t old_id, std::uint64_t new_id) -> std::function<void()> {
        std::optional<StateWrite> save = carry_mcp_hidden_on_recopy(app, state, old_id, new_id);
        // An empty function means there is nothing to write; calling it would throw, so the caller
        // has to test it first.
        if (!save) return {};
        // The outcome is dropped: after a failed write the new id is still hidden in memory, but
        // not yet in the file.
        return [save = std::move(*save)] { static_cast<void>(write_state(save)); };
    };
}

}  // namespace tov
