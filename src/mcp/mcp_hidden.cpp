#include "mcp/mcp_hidden.h"

#include <mutex>

#include "core/json_read.h"
#include "core/state_file.h"
#include "mcp/secret_text.h"

namespace tov {

std::optional<std::filesystem::path> mcp_hidden_path(AppHandle& app) {
    auto folder = app_data_folder(app);
    if (!folder) return std::nullopt;
    return *folder / "mcp_hidden.json";
}

std::optional<std::set<std::uint64_t>> parse_mcp_hidden(std::string_view text) {
    auto value = parse_strict(text);
    if (!value) return std::nullopt;
    std::set<std::uint64_t> ids;
    if (!read_u64_set(*value, ids)) return std::nullopt;
    return ids;
}

std::string mcp_hidden_to_json(const std::set<std::uint64_t>& ids) {
    std::string out = "[";
    for (std::uint64_t id : ids) {
        if (out.size() > 1) out.push_back(',');
        out += std::to_string(id);
    }
    out.push_back(']');
    return out;
}

std::set<std::uint64_t> load_mcp_hidden_ids(AppHandle& app) {
    auto ids = load_state_file<std::set<std::uint64_t>>(mcp_hidden_path(app), parse_mcp_hidden);
    return ids ? std::move(*ids) : std::set<std::uint64_t>{};
}

HiddenIdsSave take_hidden_ids_save(AppHandle& app, const AppState& state) {
    HiddenIdsSave save;
    save.ids = state.mcp_hidden_ids;
    if (auto path = mcp_hidden_path(app)) save.ticket = state_file_ticket(*path);
    return save;
}

void write_hidden_ids_save(AppHandle& app, const HiddenIdsSave& save) {
    auto path = mcp_hidden_path(app);
    if (!path || save.ticket == 0) return;
    write_state_file(*path, mcp_hidden_to_json(save.ids), save.ticket);
}

bool is_visible_to_mcp(const AppState& state, const ClipItem& entry) {
    if (state.mcp_hidden_ids.count(entry.id)) return false;
    if (!state.mcp_config.redact_secrets) return true;
    return !looks_like_secret(entry.text);
}

void set_mcp_hidden(std::uint64_t id, bool hidden, AppHandle& app, SharedState& shared) {
    HiddenIdsSave save;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (hidden) shared.state.mcp_hidden_ids.insert(id);
        else shared.state.mcp_hidden_ids.erase(id);
        save = take_hidden_ids_save(app, shared.state);
    }
    write_hidden_ids_save(app, save);
}

std::vector<std::uint64_t> get_mcp_hidden_ids(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return {shared.state.mcp_hidden_ids.begin(), shared.state.mcp_hidden_ids.end()};
}

std::optional<HiddenIdsSave> carry_mcp_hidden_on_recopy(AppHandle& app, AppState& state, std::uint64_t old_id,
                                                        std::uint64_t new_id) {
    if (!state.mcp_hidden_ids.count(old_id)) return std::nullopt;
    if (!state.mcp_hidden_ids.insert(new_id).second) return std::nullopt;
    return take_hidden_ids_save(app, state);
}

RecopyHook mcp_hidden_recopy_hook(AppHandle& app) {
    return [&app](AppState& state, std::uint64_t old_id, std::uint64_t new_id) -> std::function<void()> {
        std::optional<HiddenIdsSave> save = carry_mcp_hidden_on_recopy(app, state, old_id, new_id);
        if (!save) return {};
        return [&app, save = std::move(*save)] { write_hidden_ids_save(app, save); };
    };
}

}  // namespace tov
