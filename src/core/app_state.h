// The one application state record and its parts.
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

}  // namespace tov
