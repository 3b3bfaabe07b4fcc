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
#include "core/json_read.h"

namespace tov {

// Either value may be absent (or null) in the file; the program always writes both.
struct AppSettingsData {
    std::optional<std::uint64_t> max_history;
    std::optional<std::string> current_shortcut;
    bool operator==(const AppSettingsData&) const = default;
};

std::optional<std::filesystem::path> app_settings_path(AppHandle& app);

// Neither value given on any failure.
AppSettingsData load_app_settings(AppHandle& app);
// A failed write is the outcome's error. Callers write after releasing the state lock,
// with a ticket taken under it (state_file_ticket of app_settings_path).
Outcome save_app_settings(AppHandle& app, std::uint64_t max_history, const std::string& shortcut,
                       std::uint64_t ticket);

std::string app_settings_to_json(std::uint64_t max_history, const std::string& shortcut);
std::optional<AppSettingsData> parse_app_settings(std::string_view text);
bool read_app_settings(const Json& v, AppSettingsData& out);

}  // namespace tov
