// Backups: compact copies of the history in the "backups" folder of the data folder,
// on request ("backup_now") or automatically by the clipboard watcher.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/outcome.h"
#include "core/backup_config_file.h"
#include "core/command_result.h"

namespace tov {

// Writes "backups/backup_<seconds>.json" (the history file's bytes for these entries)
// and answers its full path; nothing when it could not be written. Called without the
// state lock, with a copy of the history.
std::optional<std::string> write_backup_file(AppHandle& app, const std::vector<ClipItem>& items);

// The backup file's path, or the error "Backup failed"; records the backup's time.
CommandResult backup_now(AppHandle& app, SharedState& shared);
// Any interval is taken; 0 stops automatic backups.
Outcome set_backup_interval(std::uint32_t hours, AppHandle& app, SharedState& shared);
// The interval and the last backup time in force; backup_config_to_json gives the answer.
BackupConfig get_backup_info(SharedState& shared);

}  // namespace tov
