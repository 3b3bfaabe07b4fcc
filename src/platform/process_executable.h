// The executable a process runs, as the focused-application services name it.
#pragma once

#include <optional>
#include <string>

namespace tov::platform {

// The target of /proc/PID/exe; nothing when the process is gone or the link unreadable.
std::optional<std::string> process_executable(unsigned long pid);

}  // namespace tov::platform
