// Which protocols the Wayland compositor offers its clients, asked once at start.
#pragma once

#include <string>
#include <vector>

namespace tov::platform {

// The interface names of the compositor's globals; empty when $WAYLAND_DISPLAY cannot
// be reached.
std::vector<std::string> wayland_global_interfaces();

}  // namespace tov::platform
