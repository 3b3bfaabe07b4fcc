// The user's approval of chosen tool calls: the history window asks, the page answers
// with "respond_mcp_approval", and no answer within the wait counts as a refusal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/app_handle.h"

namespace tov {

// What the user is shown besides the short detail: the whole text a call would paste,
// copy or delete, or the number of entries it would remove.
struct ApprovalSubject {
    std::optional<std::string> text;
    std::optional<std::uint64_t> count;
};

// On the MCP server thread; takes the state lock and the approval table's lock itself,
// never both, and holds neither while it waits, nor the server's turn: other requests
// are served meanwhile. True: the call may go on. A refusal is recorded in the access
// log.
bool request_approval(AppHandle& app, SharedState& shared, const std::string& tool, const std::string& detail,
                      const ApprovalSubject& subject = {});

// Answers every waiting request as refused (the server that asked is restarting).
void refuse_pending_approvals();

// On the main thread: hands the answer to the request waiting under this id; an id
// that nothing waits for is ignored.
void respond_mcp_approval(const std::string& id, bool approved);

// Test seam: how long a request waits (60 seconds unless a test shortens it).
void set_approval_wait_for_tests(std::chrono::milliseconds wait);

}  // namespace tov
