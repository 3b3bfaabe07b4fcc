// The names of the applications now running, offered by the settings page as
// choices for the excluded applications.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tov {

// An executable's file name as the program compares application names: lower-cased,
// every trailing ".exe" removed.
std::string application_name(std::string_view file_name);

// One name per distinct executable among the processes in /proc (kernel threads,
// which run none, left out), sorted by bytes. Never fails: an unreadable /proc gives
// an empty list.
std::vector<std::string> get_running_apps();
// The same over another folder laid out like /proc (for tests).
std::vector<std::string> running_apps_in(const std::string& proc_folder);

}  // namespace tov
