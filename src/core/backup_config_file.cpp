#include "core/backup_config_file.h"

#include <array>

#include "core/state_file.h"

namespace tov {

std::optional<std::filesystem::path> backup_config_path(AppHandle& app) {
    auto folder = app.app_data_folder();
    if (!folder) return std::nullopt;
    return *folder / "backup_config.json";
}

std::string backup_config_to_json(const BackupConfig& config) {
    return "{\"interval_hours\":" + std::to_string(config.interval_hours) +
           ",\"last_backup_at\":" + std::to_string(config.last_backup_at) + "}";
}

bool read_backup_config(const Json& v, BackupConfig& out) {
    static constexpr std::array<Field<BackupConfig>, 2> fields = {{
        {"interval_hours", [](const Json& j, BackupConfig& c) { return read_u32(j, c.interval_hours); }},
        {"last_backup_at", [](const Json& j, BackupConfig& c) { return read_u64(j, c.last_backup_at); }},
    }};
    return read_record(v, fields, out);
}

std::optional<BackupConfig> parse_backup_config(std::string_view text) {
    auto doc = parse_strict(text);
    if (!doc) return std::nullopt;
    BackupConfig config;
    if (!read_backup_config(*doc, config)) return std::nullopt;
    return config;
}

BackupConfig load_backup_config(AppHandle& app) {
    auto config = load_state_file<BackupConfig>(backup_config_path(app), parse_backup_config);
    return config ? *config : BackupConfig{};
}

Outcome save_backup_config(AppHandle& app, std::uint32_t interval_hours, std::uint64_t last_backup_at) {
    auto path = backup_config_path(app);
    if (!path) return Outcome::success();
    return change_saved(*path, write_state_file(*path, backup_config_to_json({interval_hours, last_backup_at})));
}

Outcome save_backup_config(AppHandle& app, std::uint32_t interval_hours, std::uint64_t last_backup_at,
                        std::uint64_t ticket) {
    auto path = backup_config_path(app);
    if (!path) return Outcome::success();
    return change_saved(*path, write_state_file(*path, backup_config_to_json({interval_hours, last_backup_at}), ticket));
}

}  // namespace tov
