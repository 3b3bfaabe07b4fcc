#include "app/end_program.h"

#include <cstdio>
#include <thread>

#include "core/ports/clipboard.h"
#include "core/state_file.h"
#include "mcp/mcp_server.h"

namespace tov {
namespace {

constexpr std::chrono::milliseconds kThreadLimit{2000};
constexpr std::chrono::milliseconds kWriteLimit{5000};

}  // namespace

bool stop_mcp_server_and_wait(AppHandle& app, std::chrono::milliseconds limit) {
    stop_mcp_server(app);
    return wait_for_mcp_server_end(app, limit);
}

// The order of the end, which the run parts rely on:
//  1. the watcher is asked to stop, and the clipboard's waits end, so that a watcher
//     waiting for the next change alone hears it at once;
//  2. the MCP server is asked to stop and waited for (bounded): calls waiting for the
//     user are refused, the answers being made are sent, the port is freed;
//  3. the watcher is waited for (bounded): a pass under way finishes and queues its save;
//  4. every queued save is written (bounded), the writer's tickets all handled;
//  5. the clipboard is handed over, after the last write.
bool end_program(AppHandle& app, const std::function<void()>& hand_over_clipboard) {
    RunParts& run_parts = app.run_parts();
    request_watcher_stop(run_parts.watcher);
    app.clipboard().end_waits();
    stop_mcp_server_and_wait(app, kThreadLimit);
    wait_for_watcher_end(run_parts.watcher, kThreadLimit);
    const bool written = wait_for_state_writes(run_parts.writer, kWriteLimit);
    if (!written) std::fputs("tovarine: the program ended while files were still being written\n", stderr);
    if (hand_over_clipboard) hand_over_clipboard();
    return written;
}

}  // namespace tov
