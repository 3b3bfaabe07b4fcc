/*
 * Locates state files and carries out a change's write after the state lock is released.
 */
#include "core/state_file_type.h"

namespace tov {

std::optional<std::filesystem::path> state_file_path(AppHandle& app, std::string_view name) {
    auto folder = app.app_data_folder();
    if (!folder) return std::nullopt;
    return *folder / name;
}

Outcome write_state(const StateWrite& write) {
    // Without a data folder the change stays in memory and counts as saved.
    if (!write.path || !write.content) return Outcome::success();
    return change_saved(*write.path,
                        write_state_file_in_pieces(*write.writer, *write.path, write.content, write.ticket));
}

}  // namespace tov
