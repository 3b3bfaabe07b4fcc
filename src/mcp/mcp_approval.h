// The user's approval of chosen tool calls: the history window asks, the page answers
// with "respond_mcp_approval", and no answer within the wait counts as a refusal.
#pragma once

#include <chrono>
#include <string>

#include "core/app_handle.h"

namespace tov {

// On the MCP server thread; takes the state lock and the approval table's lock itself,
// never both, and holds neither while it waits. True: the call may go on. A refusal is
// recorded in the access log.
bool request_approval(AppHandle& app, const std::string& tool, const std::string& detail);

// On the main thread: hands the answer to the request waiting under this id; an id
// that nothing waits for is ignored.
void respond_mcp_approval(const std::string& id, bool approved);

// Test seam: how long a request waits (60 seconds unless a test shortens it).
void set_approval_wait_for_tests(std::chrono::milliseconds wait);

}  // namespace tov
