// sway's own IPC (the i3 protocol on the socket named by SWAYSOCK): which window has the
// focus, and the process it belongs to.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace tov::platform {

// The reply to GET_TREE, as JSON text; nothing when sway cannot be reached or does not
// answer in full within `limit`.
std::optional<std::string> sway_get_tree(const std::string& socket_path, std::chrono::milliseconds limit);

// The pid of the focused window in a GET_TREE reply; nothing when no window has the
// focus (an empty workspace), the window names no process, or the text is no tree.
std::optional<unsigned long> focused_pid_in_tree(std::string_view tree_json);

}  // namespace tov::platform
