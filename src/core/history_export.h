// Export of the whole history into the user's download folder, as pretty-printed JSON
// or as plain text.
#pragma once

#include <string>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/command_result.h"

namespace tov {

// The entries in stored order, two-space indented, one member or element a line.
std::string history_to_pretty_json(const std::vector<ClipItem>& items);
// The texts in stored order joined by "\n---\n".
std::string history_to_text(const std::vector<ClipItem>& items);

// "json" exports JSON, any other format text. Answers the file's full path, "unknown
// path" when the download folder is unknown or missing, or the system's description of
// a failed write.
CommandResult export_history(const std::string& format, AppHandle& app, SharedState& shared);

}  // namespace tov
