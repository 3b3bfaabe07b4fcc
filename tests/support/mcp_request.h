// One MCP request answered in one piece, with every question for the user refused at
// once (there is no page to ask).
#pragma once

#include <string>
#include <utility>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "mcp/mcp_http.h"

namespace tov::testing {

inline HttpAnswer handle_http_request(AppHandle& app, SharedState& shared, const HttpRequest& request,
                                      const std::string& token) {
    HttpAnswer out;
    serve_http_request(
        app, shared, request, token, [](const ApprovalAsk&, ApprovalContinuation then) { then(ApprovalAnswer::refused); },
        [&out](HttpAnswer answer) { out = std::move(answer); });
    return out;
}

}  // namespace tov::testing
