// "backup_config.json": the automatic backup interval and the time of the last backup.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/outcome.h"
#include "core/json_read.h"
#include "core/state_file_type.h"

namespace tov {

struct BackupConfig {
    std::uint32_t interval_hours = 0;  // 0: no automatic backups
    std::uint64_t last_backup_at = 0;  // seconds since the epoch; 0: never
    bool operator==(const BackupConfig&) const = default;
};

extern const StateFileType<BackupConfig> kBackupConfigFile;

// Both values 0 on any failure.
BackupConfig load_backup_config(AppHandle& app);

// The compact object; also the answer of "get_backup_info".
std::string backup_config_to_json(const BackupConfig& config);
std::optional<BackupConfig> parse_backup_config(std::string_view text);
bool read_backup_config(const Json& v, BackupConfig& out);

}  // namespace tov
