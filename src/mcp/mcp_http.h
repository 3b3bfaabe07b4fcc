// The MCP endpoint: one HTTP request in, one answer out. The HTTP server hands the
// request over in this neutral form, so the checks can be driven without a socket too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/app_handle.h"
#include "mcp/mcp_approval.h"

namespace tov {

// A body above this is refused without being read whole.
inline constexpr std::size_t kMaxBodyBytes = 8u * 1024u * 1024u;

// A batch of more calls than this is refused whole. A batch's answer keeps within
// kMaxBatchAnswerBytes: from the first call that would take it further on, calls are not
// started (a read already made has its answer left out), each answered an error under
// its own id; a call that changes something is started only with room for its answer.
inline constexpr std::size_t kMaxBatchCalls = 1000;
inline constexpr std::size_t kMaxBatchAnswerBytes = 16u * 1024u * 1024u;

struct HttpRequest {
    std::string method;
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::uint16_t local_port = 0;  // the port the request came in on
    std::string body;  // whole: the server refuses one beyond kMaxBodyBytes before it is read
};

struct HttpAnswer {
    int status = 200;
    std::string content_type;
    std::string body;
    bool close_connection = false;
};

HttpAnswer respond_json(const nlohmann::json& value);
HttpAnswer respond_json_text(std::string text);
HttpAnswer respond_text(std::uint16_t status, std::string_view text);

// The ASCII letters A to Z in lower case, nothing else changed: how field names and
// the scheme word are compared.
std::string ascii_lower(std::string_view s);

// The origin check: no Origin passes; one whose host is exactly localhost, 127.0.0.1
// or [::1] (any scheme and port), or exactly "null", passes.
bool is_allowed_origin(std::string_view origin);
// The Host check against DNS rebinding: 127.0.0.1, localhost or [::1], alone or with
// our own port.
bool is_allowed_host(std::string_view host, std::uint16_t port);
// The bearer check (the scheme word in any letter case), in constant time with respect
// to the token's bytes.
bool has_bearer_token(std::string_view authorization, std::string_view token);

// The checks made on the head alone (origin, host, token, method): the refusal, or
// nothing when the request may go on.
std::optional<HttpAnswer> check_http_request(const HttpRequest& request, const std::string& token);

// Hands a call's question to the server's approval queue; go_on gets the answer later,
// on a worker.
using AskUser = std::function<void(const ApprovalAsk&, ApprovalContinuation go_on)>;
// Sends the answer of one request; called once, from any thread.
using SendAnswer = std::function<void(HttpAnswer)>;

// Handles one request and answers it through reply, at once or once the calls that wait
// for the user are answered.
void serve_http_request(AppHandle& app, SharedState& shared, HttpRequest request, const std::string& token,
                        AskUser ask, SendAnswer reply);

}  // namespace tov
