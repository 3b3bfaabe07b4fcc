// The end of the program on Quit: the clipboard watcher and the MCP server stop, the
// writes under way finish (bounded), and what we put on the clipboard goes to a
// clipboard manager when one runs. The caller then ends the process.
#pragma once

#include <chrono>
#include <functional>

#include "core/app_handle.h"
#include "core/watcher_stop.h"

namespace tov {

// Asks the MCP server to stop and waits, bounded, for its thread to end; true when it did.
bool stop_mcp_server_and_wait(SharedState& shared, std::chrono::milliseconds limit);

// True when every write finished in time. `hand_over_clipboard` bounds itself.
bool end_program(AppHandle& app, WatcherStop& watcher, const std::function<void()>& hand_over_clipboard);

}  // namespace tov
