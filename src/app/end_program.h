// The end of the program on Quit: what the run's parts (core/run_parts.h) started stops
// in order: the clipboard watcher and the MCP server, then the writes under way finish
// (bounded), and what we put on the clipboard goes to a clipboard manager when one runs.
// The caller then ends the process.
#pragma once

#include <chrono>
#include <functional>

#include "core/app_handle.h"

namespace tov {

// Asks the MCP server to stop and waits, bounded, for its thread to end; true when it did.
bool stop_mcp_server_and_wait(AppHandle& app, std::chrono::milliseconds limit);

// True when every write finished in time. `hand_over_clipboard` bounds itself.
bool end_program(AppHandle& app, const std::function<void()>& hand_over_clipboard);

}  // namespace tov
