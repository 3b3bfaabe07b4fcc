/*
 * Keeps the list in the shared state and mirrors it to its file. A change is made under the state
 * lock, where the write is also prepared, and the disk is touched only after the lock is released.
 * A load that fails gives an empty list together with a reason; a later successful save clears the
 * state's unreadable mark, which ties the two halves together.
 */
#include "core/excluded_apps.h"

#include <algorithm>
#include <mutex>

#include "core/json_read.h"
#include "core/list_edits.h"
#include "core/record_fields.h"
#include "core/unicode_text.h"

namespace tov {

namespace {

// The list is short, so it is handed over whole in one piece.
void encode_excluded_apps(const std::vector<std::string>& names, const PutPiece& put) {
    put(excluded_apps_to_json(names));
}

}  // namespace

const StateFileType<std::vector<std::string>> kExcludedAppsFile{"excluded_apps.json", encode_excluded_apps,
                                                                 parse_excluded_apps};

std::optional<std::filesystem::path> excluded_apps_path(AppHandle& app) {
    return state_file_path(app, kExcludedAppsFile.name);
}

std::string excluded_apps_to_json(const std::vector<std::string>& names) {
    std::string out;
    record_values::write_value(out, names);
    return out;
}

std::optional<std::vector<std::string>> parse_excluded_apps(std::string_view text) {
    return read_document<std::vector<std::string>>(text, read_string_list);
}

std::vector<std::string> load_excluded_apps(AppHandle& app, std::string* problem) {
    const auto path = excluded_apps_path(app);
    std::string why;
    auto names = load_state(app, kExcludedAppsFile, &why);
    if (!why.empty()) {
        report_state_file_problem(app.run_parts().writer, *path,
                                  "the list of excluded applications " + path->string() + " could not be read (" +
                                      why +
                                      "); nothing copied is recorded until the list is saved again (add or "
                                      "remove an application in the settings)");
        // The caller gets the bare file name with the reason, while the report above carries the
        // full path.
        if (problem) *problem = path->filename().string() + ": " + why;
    }
    // An empty result alone does not tell an empty list from a failed load; only the problem text
    // does.
    return names ? std::move(*names) : std::vector<std::string>{};
}

namespace {

// Writes the list taken with the change; a save by the user makes the list known again.
Outcome write_list(const StateWrite& write, SharedState& shared) {
    Outcome saved = write_state(write);
    if (saved.ok()) {
        // The lock is taken afresh here, so a caller must have released it first: std::mutex
        // cannot be locked twice by one thread. After a failed save the mark stays as it was.
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.state.excluded_apps_unreadable.clear();
    }
    return saved;
}

}  // namespace

std::vector<std::string> get_excluded_apps(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.state.excluded_apps;
}

Outcome add_excluded_app(const std::string& app_name, AppHandle& app, SharedState& shared) {
    // Names are stored lower-cased, so the comparison below is an exact one and "Foo" finds an
    // earlier "foo".
    const std::string name = unicode_lower(app_name);
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        std::vector<std::string>& list = shared.state.excluded_apps;
        if (std::find(list.begin(), list.end(), name) != list.end()) return Outcome::success();
        list.push_back(name);
        // Taken under the same lock as the change, so the write belongs to exactly this state of
        // the list.
        write = take_state_write(app, kExcludedAppsFile, list);
    }
    return write_list(write, shared);
}

Outcome remove_excluded_app(const std::string& app_name, AppHandle& app, SharedState& shared) {
    const std::string name = unicode_lower(app_name);
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        remove_string_from_list(shared.state.excluded_apps, name);
        // Prepared even when no entry matched, so removing an unknown name still saves the list
        // and can clear the unreadable mark.
        write = take_state_write(app, kExcludedAppsFile, shared.state.excluded_apps);
    }
    return write_list(write, shared);
}

}  // namespace tov
