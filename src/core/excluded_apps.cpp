#include "core/excluded_apps.h"

#include <algorithm>
#include <mutex>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/list_edits.h"
#include "core/state_file.h"
#include "core/unicode_text.h"

namespace tov {

std::optional<std::filesystem::path> excluded_apps_path(AppHandle& app) {
    auto folder = app.app_data_folder();
    if (!folder) return std::nullopt;
    return *folder / "excluded_apps.json";
}

std::string excluded_apps_to_json(const std::vector<std::string>& names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, names[i]);
    }
    out.push_back(']');
    return out;
}

std::optional<std::vector<std::string>> parse_excluded_apps(std::string_view text) {
    auto doc = parse_strict(text);
    if (!doc) return std::nullopt;
    std::vector<std::string> names;
    if (!read_string_list(*doc, names)) return std::nullopt;
    return names;
}

std::vector<std::string> load_excluded_apps(AppHandle& app, std::string* problem) {
    const auto path = excluded_apps_path(app);
    std::string why;
    auto names = load_state_file<std::vector<std::string>>(path, parse_excluded_apps, &why);
    if (!why.empty()) {
        report_state_file_problem(*path, "the list of excluded applications " + path->string() +
                                             " could not be read (" + why +
                                             "); nothing copied is recorded until the list is saved again (add or "
                                             "remove an application in the settings)");
        if (problem) *problem = path->filename().string() + ": " + why;
    }
    return names ? std::move(*names) : std::vector<std::string>{};
}

Outcome save_excluded_apps(AppHandle& app, const std::vector<std::string>& names) {
    auto path = excluded_apps_path(app);
    if (!path) return Outcome::success();
    return change_saved(*path, write_state_file(*path, excluded_apps_to_json(names)));
}

namespace {

// A save by the user makes the list known again.
Outcome list_saved(AppState& state, Outcome saved) {
    if (saved.ok()) state.excluded_apps_unreadable.clear();
    return saved;
}

}  // namespace

std::vector<std::string> get_excluded_apps(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.state.excluded_apps;
}

Outcome add_excluded_app(const std::string& app_name, AppHandle& app, SharedState& shared) {
    const std::string name = unicode_lower(app_name);
    std::lock_guard<std::mutex> lock(shared.mutex);
    std::vector<std::string>& list = shared.state.excluded_apps;
    if (std::find(list.begin(), list.end(), name) != list.end()) return Outcome::success();
    list.push_back(name);
    return list_saved(shared.state, save_excluded_apps(app, list));
}

Outcome remove_excluded_app(const std::string& app_name, AppHandle& app, SharedState& shared) {
    const std::string name = unicode_lower(app_name);
    std::lock_guard<std::mutex> lock(shared.mutex);
    remove_string_from_list(shared.state.excluded_apps, name);
    return list_saved(shared.state, save_excluded_apps(app, shared.state.excluded_apps));
}

}  // namespace tov
