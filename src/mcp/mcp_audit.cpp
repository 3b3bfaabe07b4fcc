/*
 * Keeps a bounded log of tool calls in the shared state, oldest first. Recording appends under the
 * state lock, trims the front and then tells the page by an event that carries no data; the page's
 * own query copies the newest entries out under the same lock.
 */
#include "mcp/mcp_audit.h"

#include <mutex>

#include "core/json_write.h"
#include "core/unicode_text.h"

namespace tov {

void record_audit(AppHandle& app, SharedState& shared, std::string_view tool, std::string_view target, std::string_view result,
                  std::optional<bool> approved) {
    McpAuditEntry entry;
    entry.ts = unix_now_secs(app.run_parts().clock);
    // A client chooses the tool name freely; cut it like the target so that refused
    // calls with huge names cannot fill the memory.
    entry.tool = first_chars(tool, kAuditTextChars);
    entry.target = first_chars(target, kAuditTextChars);
    entry.result = std::string(result);
    entry.approved = approved;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        auto& log = shared.state.mcp_audit;
        log.push_back(std::move(entry));
        // Trimmed from the front, where the oldest are: with 501 entries and a limit of 500, the
        // first one goes.
        if (log.size() > kAuditLogLimit)
            log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - kAuditLogLimit));
    }
    // Sent after the lock is released, so a listener that asks for the log at once does not meet
    // it held.
    app.emit_event("mcp-audit-updated", nullptr);
}

// Walks backwards: entries A, B, C with a count of 2 give C, B.
std::vector<McpAuditEntry> audit_log_snapshot(const std::vector<McpAuditEntry>& log, std::size_t count) {
    std::vector<McpAuditEntry> out;
    for (auto it = log.rbegin(); it != log.rend() && out.size() < count; ++it) out.push_back(*it);
    return out;
}

std::string audit_entries_to_json(const std::vector<McpAuditEntry>& entries) {
    std::string out = "[";
    for (const McpAuditEntry& e : entries) {
        // Longer than the opening bracket means an entry is already written, so a comma is due.
        if (out.size() > 1) out.push_back(',');
        out += "{\"ts\":";
        out += std::to_string(e.ts);
        out += ",\"tool\":";
        append_json_string(out, e.tool);
        out += ",\"target\":";
        append_json_string(out, e.target);
        out += ",\"result\":";
        append_json_string(out, e.result);
        out += ",\"approved\":";
        // Three states: null when no approval value was recorded, otherwise the user's yes or no.
        out += !e.approved ? "null" : (*e.approved ? "true" : "false");
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

std::vector<McpAuditEntry> get_mcp_audit(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return audit_log_snapshot(shared.state.mcp_audit, kAuditAnswerLimit);
}

void clear_mcp_audit(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.state.mcp_audit.clear();
}

}  // namespace tov
