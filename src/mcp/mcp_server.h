// The MCP server thread: start, stop, its loop, its status event and the running flag,
// and the three page commands that restart it.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_handle.h"
#include "core/app_state.h"

namespace tov {

// Starts a server thread when the server is switched on (and has a token). The thread
// and the requests it serves use app and shared, which live as long as the process.
void start_mcp_server(AppHandle& app, SharedState& shared);
// Asks the current server thread to end; does not wait.
void stop_mcp_server(SharedState& shared);
// The body of a server thread.
void run_mcp_server(AppHandle& app, SharedState& shared, std::uint16_t port, std::string token, McpServerHandle handle);

// True while some server thread has bound its port and serves.
bool mcp_running_flag();

// Test seam: the number of server threads that have not ended yet.
int mcp_server_threads_alive();

// Page commands.
bool set_mcp_enabled(bool enabled, AppHandle& app, SharedState& shared);
void set_mcp_port(std::uint16_t port, AppHandle& app, SharedState& shared);
std::string regenerate_mcp_token(AppHandle& app, SharedState& shared);

}  // namespace tov
