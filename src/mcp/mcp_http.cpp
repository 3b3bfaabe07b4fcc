#include "mcp/mcp_http.h"

#include <optional>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/unicode_text.h"
#include "mcp/mcp_rpc.h"
#include "mcp/mcp_token.h"

namespace tov {
namespace {

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

nlohmann::json parse_error_object() {
    nlohmann::json error = nlohmann::json::object();
    error["code"] = -32700;
    error["message"] = "parse error";
    nlohmann::json answer = nlohmann::json::object();
    answer["error"] = std::move(error);
    answer["id"] = nullptr;
    answer["jsonrpc"] = "2.0";
    return answer;
}

}  // namespace

HttpAnswer respond_json(const nlohmann::json& value) {
    return {200, "application/json", dump_compact(value), false};
}

HttpAnswer respond_text(std::uint16_t status, std::string_view text) {
    return {status, "text/plain; charset=UTF-8", std::string(text), false};
}

bool is_allowed_origin(std::string_view origin) {
    if (origin == "null") return true;
    std::size_t sep = origin.find("://");
    if (sep == std::string_view::npos || sep == 0) return false;
    for (char c : origin.substr(0, sep))
        if (!is_scheme_char(c)) return false;
    std::string_view authority = origin.substr(sep + 3);
    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with("[")) {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(0, close + 1);
        std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return false;
            port = rest.substr(1);
            if (!all_digits(port)) return false;
        }
    } else if (std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
        if (!all_digits(port)) return false;
    }
    return host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

bool has_bearer_token(std::string_view authorization, std::string_view token) {
    if (token.empty()) return false;
    constexpr std::string_view scheme = "Bearer ";
    if (authorization.size() < scheme.size() || !authorization.starts_with(scheme)) return false;
    return equal_in_constant_time(authorization.substr(scheme.size()), token);
}

HttpAnswer handle_http_request(AppHandle& app, const HttpRequest& request, const std::string& token) {
    std::optional<std::string> origin, authorization;
    for (const auto& [name, value] : request.headers) {
        std::string lower = ascii_lower(name);
        if (lower == "origin") origin = value;
        else if (lower == "authorization") authorization = value;
    }
    if (origin && !is_allowed_origin(*origin)) return respond_text(403, "forbidden origin");
    if (!authorization || !has_bearer_token(*authorization, token)) return respond_text(401, "unauthorized");
    if (request.method != "POST") return respond_text(405, "method not allowed");

    std::string body;
    BodyRead read = request.read_body ? request.read_body(body) : BodyRead::complete;
    if (read == BodyRead::too_large) {
        HttpAnswer answer = respond_text(413, "payload too large");
        answer.close_connection = true;  // the rest of the body is never read
        return answer;
    }
    if (!is_valid_utf8(body)) body.clear();

    std::optional<Json> message = parse_strict(body, 512);
    if (!message) return respond_json(parse_error_object());

    if (message->is_array()) {
        nlohmann::json answers = nlohmann::json::array();
        for (const Json& element : *message)
            if (auto answer = handle_rpc_message(app, element)) answers.push_back(std::move(*answer));
        if (answers.empty()) return respond_text(202, "");
        return respond_json(answers);
    }
    if (auto answer = handle_rpc_message(app, *message)) return respond_json(*answer);
    return respond_text(202, "");
}

}  // namespace tov
