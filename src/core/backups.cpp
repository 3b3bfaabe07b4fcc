/*
 * Copies the history to a time-stamped file and keeps the interval and last backup time in the
 * shared state and the backup config file. The state lock is held only to copy or change the
 * record and to take a StateWrite. The disk work in write_backup_file and write_state comes after
 * its release, so a slow disk does not hold up other users of the state.
 */
#include "core/backups.h"

#include <mutex>

#include "core/backup_config_file.h"
#include "core/history_file.h"
#include "core/state_file.h"
#include "core/text_from_bytes.h"

namespace tov {

std::optional<std::string> write_backup_file(AppHandle& app, const std::vector<ClipItem>& items) {
    auto folder = app.app_data_folder();
    if (!folder) return std::nullopt;
    const std::string name = "backup_" + std::to_string(unix_now_secs(app.run_parts().clock)) + ".json";
    const std::filesystem::path path = *folder / "backups" / name;
    // The writer creates the folder; a folder it cannot create fails the write.
    if (write_state_file(app.run_parts().writer, path, history_to_json(items)).failed()) return std::nullopt;
    return path_text(path);
}

CommandResult backup_now(AppHandle& app, SharedState& shared) {
    std::vector<ClipItem> copy;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        copy = shared.state.history.items();
    }
    std::optional<std::string> path = write_backup_file(app, copy);
    if (!path) return CommandResult::failure("Backup failed");
    const std::uint64_t now = unix_now_secs(app.run_parts().clock);
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.state.last_backup_at = now;
        // The interval is read under this second lock, since set_backup_interval may have changed
        // it while the backup was being written.
        write = take_state_write(app, kBackupConfigFile, BackupConfig{shared.state.interval_hours, now});
    }
    // The outcome is not looked at: the backup file exists by now, so the command succeeds even if
    // this record is not saved.
    write_state(write);
    return CommandResult::success(*path);
}

Outcome set_backup_interval(std::uint32_t hours, AppHandle& app, SharedState& shared) {
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.state.interval_hours = hours;
        write = take_state_write(app, kBackupConfigFile, BackupConfig{hours, shared.state.last_backup_at});
    }
    return write_state(write);
}

BackupConfig get_backup_info(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return {shared.state.interval_hours, shared.state.last_backup_at};
}

}  // namespace tov
