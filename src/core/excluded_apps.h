// Applications whose clipboard changes are not recorded, their file
// "excluded_apps.json" (one compact array of names) and the page commands.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/outcome.h"
#include "core/app_state.h"
#include "core/state_file_type.h"

namespace tov {

extern const StateFileType<std::vector<std::string>> kExcludedAppsFile;

std::optional<std::filesystem::path> excluded_apps_path(AppHandle& app);
// The file's names in file order, unchanged; empty on any failure. When the file is there
// but cannot be used, `problem` says why (and a line on standard error).
std::vector<std::string> load_excluded_apps(AppHandle& app, std::string* problem = nullptr);

std::string excluded_apps_to_json(const std::vector<std::string>& names);
std::optional<std::vector<std::string>> parse_excluded_apps(std::string_view text);

// A copy of the list in stored order.
std::vector<std::string> get_excluded_apps(SharedState& shared);
// A failure when the change could not be saved (it stays in memory).
// Appends the lower-cased name unless it is there already (then no file is written).
Outcome add_excluded_app(const std::string& app_name, AppHandle& app, SharedState& shared);
// Removes every entry equal to the lower-cased name and saves.
Outcome remove_excluded_app(const std::string& app_name, AppHandle& app, SharedState& shared);

}  // namespace tov
