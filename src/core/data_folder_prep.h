// What the start does to the data folder before anything is read from it: the folder
// becomes owner-only (0700), every state file owner-only (0600), and temporaries that
// an interrupted write of ours left behind are removed. Call it only while this
// instance holds the folder's lock, so no temporary can belong to a write under way.
#pragma once

#include <filesystem>
#include <string>

#include "core/state_file.h"

namespace tov {

// A permission that cannot be set is said through the writer's reports.
void prepare_data_folder(StateFileWriter& writer, const std::filesystem::path& folder);

// True for the name of a temporary our writer makes: ".<name>.tmp-<pid>-<count>".
bool is_own_temporary_name(const std::string& name);

}  // namespace tov
