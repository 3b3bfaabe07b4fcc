#include "mcp/mcp_http.h"

#include <optional>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/unicode_text.h"
#include "mcp/http_request_reader.h"
#include "mcp/mcp_rpc.h"
#include "mcp/raw_ids.h"
#include "mcp/mcp_token.h"

namespace tov {
namespace {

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

HttpAnswer respond_json_text(std::string text) { return {200, "application/json", std::move(text), false}; }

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

bool is_allowed_host(std::string_view host, std::uint16_t port) {
    std::string lower = ascii_lower(host);
    std::string_view name = lower;
    std::string_view rest;
    if (name.starts_with("[")) {
        std::size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        rest = name.substr(close + 1);
        name = name.substr(0, close + 1);
    } else if (std::size_t colon = name.find(':'); colon != std::string_view::npos) {
        rest = name.substr(colon);
        name = name.substr(0, colon);
    }
    if (name != "127.0.0.1" && name != "localhost" && name != "[::1]") return false;
    if (rest.empty()) return true;
    std::string ours = std::to_string(port);
    return rest.size() == ours.size() + 1 && rest[0] == ':' && rest.substr(1) == ours;
}

bool has_bearer_token(std::string_view authorization, std::string_view token) {
    if (token.empty()) return false;
    constexpr std::size_t scheme_size = 7;  // "Bearer "
    if (authorization.size() < scheme_size || ascii_lower(authorization.substr(0, scheme_size)) != "bearer ")
        return false;
    return equal_in_constant_time(authorization.substr(scheme_size), token);
}

std::optional<HttpAnswer> check_http_request(const HttpRequest& request, const std::string& token) {
    std::optional<std::string> origin, authorization;
    std::vector<std::string_view> hosts;
    for (const auto& [name, value] : request.headers) {
        std::string lower = ascii_lower(name);
        if (lower == "origin") origin = value;
        else if (lower == "authorization") authorization = value;
        else if (lower == "host") hosts.push_back(value);
    }
    if (origin && !is_allowed_origin(*origin)) return respond_text(403, "forbidden origin");
    // A request carries one Host; more than one cannot be trusted either.
    if (hosts.size() > 1 || (hosts.size() == 1 && !is_allowed_host(hosts[0], request.local_port)))
        return respond_text(403, "forbidden host");
    if (!authorization || !has_bearer_token(*authorization, token)) return respond_text(401, "unauthorized");
    if (request.method != "POST") return respond_text(405, "method not allowed");
    return std::nullopt;
}

HttpAnswer handle_http_request(AppHandle& app, SharedState& shared, const HttpRequest& request, const std::string& token) {
    if (auto refusal = check_http_request(request, token)) return *refusal;

    std::string body;
    BodyRead read = request.read_body ? request.read_body(body) : BodyRead::complete;
    if (read == BodyRead::too_large) {
        HttpAnswer answer = respond_text(413, "payload too large");
        answer.close_connection = true;  // the rest of the body is never read
        return answer;
    }
    if (!is_valid_utf8(body)) body.clear();

    std::optional<Json> message = parse_strict(body, 512, NumberRange::Any);
    if (!message) return respond_json(parse_error_object());

    std::vector<std::string_view> ids = raw_message_ids(body);
    auto raw_id = [&](std::size_t i) { return i < ids.size() ? ids[i] : std::string_view(); };
    if (message->is_array()) {
        std::string answers;
        for (std::size_t i = 0; i < message->size(); ++i) {
            auto answer = handle_rpc_message(app, shared, (*message)[i], raw_id(i));
            if (!answer) continue;
            answers += answers.empty() ? "[" : ",";
            answers += *answer;
        }
        if (answers.empty()) return respond_text(202, "");
        return respond_json_text(answers + "]");
    }
    if (auto answer = handle_rpc_message(app, shared, *message, raw_id(0))) return respond_json_text(std::move(*answer));
    return respond_text(202, "");
}

}  // namespace tov
