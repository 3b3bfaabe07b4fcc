// What one run of the program owns beside its state record: the main loop's marks, the
// writer of its files, the clipboard watcher's stop, the count of paste keystrokes under
// way, the clock, and the MCP servers with what they keep from one server to the next.
// run() makes the program's one and app/end_program stops what it runs; a test makes its
// own. Code reaches it through the application handle.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "core/clock.h"
#include "core/state_file.h"
#include "core/watcher_stop.h"

namespace tov {

// Not 0 while a paste thread sends its keystroke; the watcher skips its passes while it
// is set. Each paste thread adds one and takes it away again, so that the first of two
// overlapping pastes does not clear it under the second. A paste thread may outlive
// whoever started it, so it holds the count with it.
struct PasteKeystrokes {
    std::atomic<std::uint32_t> sending{0};
};

inline constexpr std::chrono::milliseconds kApprovalWait{60000};

// The MCP server (mcp/mcp_server.h): its threads, connections and approval queue.
struct McpServer;
using McpServerHandle = std::shared_ptr<McpServer>;

// Fills `out` with random bytes; false when none can be had.
using RandomSource = bool (*)(std::span<std::uint8_t> out);

// The run's MCP servers, and what outlives each of them.
struct McpRunParts {
    std::mutex servers_mutex;  // guards the two below; never held with the state lock
    // The server started last, while it runs; the one stopped last, until the next start
    // takes it over (it joins it) or the program's end does.
    McpServerHandle current;
    McpServerHandle stopped;

    // Ids are never given twice in a run, also across restarts of the server: a page that
    // still shows an old request can never answer a new one with its id.
    std::atomic<std::uint64_t> next_approval_id{1};
    // How long a call waits for the user's answer.
    std::atomic<std::int64_t> approval_wait_ms{kApprovalWait.count()};
    // Where tokens take their bytes from; nullptr: the system's random source. A test
    // hands its own run another.
    std::atomic<RandomSource> random_source{nullptr};
};

// The GTK main loop's thread and whether the loop has returned, as the shell marks them
// (shell/main_thread.h hands other threads' work to the loop by them).
struct MainLoopMarks {
    std::atomic<std::thread::id> thread{};
    std::atomic<bool> ended{false};
};

struct RunParts {
    MainLoopMarks main_loop;
    Clock clock;
    StateFileWriter writer{&clock};
    WatcherStop watcher;
    std::shared_ptr<PasteKeystrokes> pastes = std::make_shared<PasteKeystrokes>();
    McpRunParts mcp;

    RunParts() = default;
    RunParts(const RunParts&) = delete;
    RunParts& operator=(const RunParts&) = delete;
};

}  // namespace tov
