// The MCP server: one object that owns its listener, its workers and its approval
// queue, started and stopped by the three page commands that change what it depends
// on, and the status event it sends.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/worker_pool.h"
#include "mcp/mcp_approval.h"

namespace tov {

struct McpServer {
    AppHandle& app;
    SharedState& shared;
    std::uint16_t port = 0;
    std::string token;

    std::atomic<bool> stop_asked{false};
    std::atomic<bool> serving{false};  // bound and serving
    std::mutex mutex;                   // guards the four below
    std::condition_variable changed;
    bool ended = false;         // the server's own thread has done its work
    bool last_status_sent = false;  // its last status event is out, or none will come
    bool bind_decided = false;  // bound, given up binding, or stopped before
    std::optional<std::string> bind_error;  // why the port could not be used

    WorkerPool workers;
    ApprovalQueue approvals;
    // Servers stopped before this one started: this one's thread joins them.
    std::vector<McpServerHandle> previous;
    // Binds, serves until asked to stop, then ends the listener, the workers and the
    // queue in order.
    std::thread thread;

    McpServer(AppHandle& app, SharedState& shared, std::uint16_t port, std::string token);
    ~McpServer();
};

// The servers live in the handle's run parts (core/run_parts.h).
// Starts a server when the server is switched on. The server and the requests it
// serves use app and shared, which outlive it.
void start_mcp_server(AppHandle& app, SharedState& shared);
// Asks the current server to end: calls that wait for the user are refused at once,
// and its thread frees the port; does not wait.
void stop_mcp_server(AppHandle& app);
// Waits, up to the limit, until no server's thread is left, and joins them.
bool wait_for_mcp_server_end(AppHandle& app, std::chrono::milliseconds limit);

// The current server, while one is started.
McpServerHandle current_mcp_server(AppHandle& app);
// True while the current server has bound its port and serves.
bool mcp_running_flag(AppHandle& app);

// Page commands. Switching on and changing the port wait for the new server to bind,
// and answer why it could not (the port taken by another program, say).
std::optional<std::string> set_mcp_enabled(bool enabled, AppHandle& app, SharedState& shared);
std::optional<std::string> set_mcp_port(std::uint16_t port, AppHandle& app, SharedState& shared);
std::string regenerate_mcp_token(AppHandle& app, SharedState& shared);

}  // namespace tov
