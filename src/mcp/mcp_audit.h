// The MCP access log: one entry per tool call that ran or was refused, in memory only.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"

namespace tov {

inline constexpr std::size_t kAuditLogLimit = 500;
inline constexpr std::size_t kAuditAnswerLimit = 200;
inline constexpr std::size_t kAuditTextChars = 60;

// Appends an entry and sends "mcp-audit-updated". Takes the state lock itself.
void record_audit(AppHandle& app, SharedState& shared, std::string_view tool, std::string_view target, std::string_view result,
                  std::optional<bool> approved);

// At most count entries, newest first.
std::vector<McpAuditEntry> audit_log_snapshot(const std::vector<McpAuditEntry>& log, std::size_t count);
std::string audit_entries_to_json(const std::vector<McpAuditEntry>& entries);

// Page commands.
std::vector<McpAuditEntry> get_mcp_audit(SharedState& shared);
void clear_mcp_audit(SharedState& shared);

}  // namespace tov
