// "app_settings.json": the history limit and the shortcut, kept on the program's side
// so they hold from start-up, before any page has loaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/outcome.h"
#include "core/app_state.h"
#include "core/json_read.h"
#include "core/state_file_type.h"

namespace tov {

// Either value may be absent (or null) in the file; the program always writes both.
struct AppSettingsData {
    std::optional<std::uint64_t> max_history;
    std::optional<std::string> current_shortcut;
    bool operator==(const AppSettingsData&) const = default;
};

// Written with both values given.
extern const StateFileType<AppSettingsData> kAppSettingsFile;

// Neither value given on any failure.
AppSettingsData load_app_settings(AppHandle& app);
// Under the state lock: the write of the state's history limit and shortcut.
StateWrite take_app_settings_write(AppHandle& app, const AppState& state);

std::string app_settings_to_json(std::uint64_t max_history, const std::string& shortcut);
std::optional<AppSettingsData> parse_app_settings(std::string_view text);
bool read_app_settings(const Json& v, AppSettingsData& out);

}  // namespace tov
