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

bool stop_mcp_server_and_wait(SharedState& shared, std::chrono::milliseconds limit) {
    stop_mcp_server(shared);
    return wait_for_mcp_server_end(shared, limit);
}

bool end_program(AppHandle& app, WatcherStop& watcher, const std::function<void()>& hand_over_clipboard) {
    request_watcher_stop(watcher);
    // A watcher that waits for the next change alone hears the stop at once.
    app.clipboard().end_waits();
    // Without the state no server was ever started.
    if (SharedState* shared = app.managed_state()) stop_mcp_server_and_wait(*shared, kThreadLimit);
    // A pass under way finishes and queues its save; then every queued save is written.
    wait_for_watcher_end(watcher, kThreadLimit);
    const bool written = wait_for_state_writes(kWriteLimit);
    if (!written) std::fputs("tovarine: the program ended while files were still being written\n", stderr);
    if (hand_over_clipboard) hand_over_clipboard();
    return written;
}

}  // namespace tov
