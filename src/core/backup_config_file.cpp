/*
 * Keeps the backup interval and last backup time as one JSON record, with kBackupFields as the
 * single field list behind both backup_config_to_json and read_backup_config. kBackupConfigFile
 * ties the encoder and the parser to the file name for load_state and take_state_write.
 */
#include "core/backup_config_file.h"

#include <array>

#include "core/record_fields.h"

namespace tov {
namespace {

// A key renamed here changes both what is written and what is read.
constexpr std::array<RecordField<BackupConfig>, 2> kBackupFields = {
    field<&BackupConfig::interval_hours>("interval_hours"), field<&BackupConfig::last_backup_at>("last_backup_at")};

void encode_backup_config(const BackupConfig& config, const PutPiece& put) { put(backup_config_to_json(config)); }

}  // namespace

const StateFileType<BackupConfig> kBackupConfigFile{"backup_config.json", encode_backup_config, parse_backup_config};

std::string backup_config_to_json(const BackupConfig& config) { return record_to_json(kBackupFields, config); }

bool read_backup_config(const Json& v, BackupConfig& out) { return read_record(v, kBackupFields, out); }

std::optional<BackupConfig> parse_backup_config(std::string_view text) {
    return read_document<BackupConfig>(text, read_backup_config);
}

BackupConfig load_backup_config(AppHandle& app) {
    auto config = load_state(app, kBackupConfigFile);
    return config ? *config : BackupConfig{};
}

}  // namespace tov
