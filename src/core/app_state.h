// The one application state record, its parts, and the shared clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/history.h"

namespace tov {

struct QuickSlot {
    std::string slot;
    std::string name;
    std::string content;
    bool operator==(const QuickSlot&) const = default;
};

struct McpConfig {
    bool enabled = false;
    bool auto_start = true;
    std::uint16_t port = 47600;
    std::string token;
    bool readonly_master = false;
    bool redact_secrets = false;
    bool private_mode = false;
    std::map<std::string, bool> require_approval;
    bool operator==(const McpConfig&) const = default;
};

McpConfig default_mcp_config();

struct McpAuditEntry {
    std::uint64_t ts = 0;
    std::string tool;
    std::string target;
    std::string result;
    std::optional<bool> approved;
    bool operator==(const McpAuditEntry&) const = default;
};

// The MCP server (mcp/mcp_server.h): its threads, connections and approval queue.
struct McpServer;
using McpServerHandle = std::shared_ptr<McpServer>;

struct AppState {
    History history;
    std::string last_text;
    std::vector<std::string> excluded_apps;
    std::string current_shortcut = "Ctrl+Shift+V";
    std::vector<QuickSlot> quick_slots;
    McpConfig mcp_config;
    std::vector<McpAuditEntry> mcp_audit;
    std::set<std::uint64_t> mcp_hidden_ids;
    std::uint64_t next_id = 0;
    std::uint64_t max_history = 200;
    std::uint64_t last_toggle_ms = 0;
    std::uint64_t last_backup_at = 0;
    std::uint64_t paste_count = 0;
    // The server started last, while it runs; the one stopped last, until the next start
    // takes it over (it joins it) or the program's end does.
    McpServerHandle mcp_server;
    McpServerHandle mcp_server_stopped;
    std::uint32_t interval_hours = 0;
    bool skip_next_capture = false;
    // Raised together with skip_next_capture by every clipboard write of the
    // program, so a watcher pass that read the clipboard before the write can tell.
    std::uint64_t clipboard_write_count = 0;
    // Why a list that protects something could not be read at start (empty: it was read
    // or there was none). It is never taken as empty instead: while the excluded list is
    // unknown the watcher records nothing, while the hidden list is unknown the MCP
    // server stays off. Each clears once its list is saved again by the user.
    std::string excluded_apps_unreadable;
    std::string mcp_hidden_unreadable;
};

AppState default_app_state();

// The managed state: exactly one record behind one mutex.
struct SharedState {
    std::mutex mutex;
    AppState state = default_app_state();
};

// Clock. Tests may replace the source of milliseconds since the epoch; a clock before
// the epoch is passed as a negative value and reads as 0.
std::uint64_t unix_now_millis();
std::uint64_t unix_now_secs();
using ClockSource = std::int64_t (*)();
void set_clock_for_tests(ClockSource source);  // nullptr restores the system clock

}  // namespace tov
