#include "mcp/mcp_http.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/unicode_text.h"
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

}  // namespace

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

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
    std::optional<std::string> authorization;
    std::vector<std::string_view> origins, hosts;
    for (const auto& [name, value] : request.headers) {
        std::string lower = ascii_lower(name);
        if (lower == "origin") origins.push_back(value);
        else if (lower == "authorization") authorization = value;
        else if (lower == "host") hosts.push_back(value);
    }
    // A browser sends one Origin; with more, the one it sent cannot be told apart.
    if (origins.size() > 1 || (origins.size() == 1 && !is_allowed_origin(origins[0])))
        return respond_text(403, "forbidden origin");
    // A request carries one Host; more than one cannot be trusted either.
    if (hosts.size() > 1 || (hosts.size() == 1 && !is_allowed_host(hosts[0], request.local_port)))
        return respond_text(403, "forbidden host");
    if (!authorization || !has_bearer_token(*authorization, token)) return respond_text(401, "unauthorized");
    if (request.method != "POST") return respond_text(405, "method not allowed");
    return std::nullopt;
}

namespace {

nlohmann::json error_object(int code, const std::string& message) {
    nlohmann::json error = nlohmann::json::object();
    error["code"] = code;
    error["message"] = message;
    nlohmann::json answer = nlohmann::json::object();
    answer["error"] = std::move(error);
    answer["id"] = nullptr;
    answer["jsonrpc"] = "2.0";
    return answer;
}

std::string error_with_id(std::string_view id_text, int code, const std::string& message) {
    nlohmann::json error = nlohmann::json::object();
    error["code"] = code;
    error["message"] = message;
    return "{\"error\":" + dump_compact(error) + ",\"id\":" + std::string(id_text) + ",\"jsonrpc\":\"2.0\"}";
}

// A call that changes something is started only with this much room left beside its
// id: its answers are short texts (the clipboard's own failure the longest), so once
// started it is always answered with what it did.
constexpr std::size_t kChangeAnswerRoom = 4096;

std::string not_carried_out(std::string_view id_text) {
    return error_with_id(id_text, -32000, "not carried out: the batch answer reached its bound of " +
                                              std::to_string(kMaxBatchAnswerBytes) + " bytes; send fewer calls");
}

// A read whose answer would pass the bound: made, and its answer dropped.
std::string left_out(std::string_view id_text) {
    return error_with_id(id_text, -32000, "answer left out: the batch answer would pass its bound of " +
                                              std::to_string(kMaxBatchAnswerBytes) + " bytes; send fewer calls");
}

// One request's messages, taken one after another; a message that waits for the user
// parks the run, and the answer takes it on from there.
struct RequestRun {
    AppHandle& app;
    SharedState& shared;
    AskUser ask;
    SendAnswer reply;
    std::string body;
    Json message;
    std::vector<std::string_view> ids;  // views into body
    bool batch = false;
    std::size_t next = 0;
    std::string answers;  // the batch's answers so far, joined by commas
    // room_after[i]: what the refusals of the calls after i would take, were none of
    // them started; kept free, so that each can still be told why.
    std::vector<std::size_t> room_after;
    bool full = false;  // a call did not fit: the rest is not started

    std::size_t count() const { return batch ? message.size() : 1; }
    const Json& at(std::size_t i) const { return batch ? message[i] : message; }
    // The id as the client wrote it; empty for a message that gets no answer.
    std::string id_text(std::size_t i) const {
        const Json& m = at(i);
        if (!m.is_object()) return {};
        auto id = m.find("id");
        if (id == m.end() || id->is_null()) return {};
        return i < ids.size() && !ids[i].empty() ? std::string(ids[i]) : dump_compact(*id);
    }
};

void reserve_refusals(RequestRun& run) {
    run.room_after.assign(run.count() + 1, 0);
    for (std::size_t i = run.count(); i-- > 0;) {
        std::string id = run.id_text(i);
        std::size_t own = id.empty() ? 0 : std::max(not_carried_out(id).size(), left_out(id).size()) + 1;
        run.room_after[i] = run.room_after[i + 1] + own;
    }
}

void append(RequestRun& run, const std::string& answer) {
    if (!run.answers.empty()) run.answers += ',';
    run.answers += answer;
}

// With the brackets and the comma before it.
bool fits(const RequestRun& run, std::size_t index, std::size_t size) {
    return 2 + run.answers.size() + 1 + size + run.room_after[index + 1] <= kMaxBatchAnswerBytes;
}

void add_answer(RequestRun& run, std::size_t index, std::optional<std::string> answer) {
    if (!answer) return;
    // What changed something is told whatever its size; it was given room before it began.
    if (run.batch && !fits(run, index, answer->size()) && !may_change_anything(run.at(index))) {
        run.full = true;
        return append(run, left_out(run.id_text(index)));
    }
    append(run, *answer);
}

void finish(RequestRun& run) {
    if (run.answers.empty()) return run.reply(respond_text(202, ""));
    if (run.batch) return run.reply(respond_json_text("[" + run.answers + "]"));
    run.reply(respond_json_text(std::move(run.answers)));
}

// Whether the batch still has room to start this call.
bool may_start(RequestRun& run, std::size_t index) {
    if (!run.batch) return true;
    if (!run.full && may_change_anything(run.at(index)) &&
        !fits(run, index, run.id_text(index).size() + kChangeAnswerRoom))
        run.full = true;
    return !run.full;
}

void go_on(const std::shared_ptr<RequestRun>& run) {
    while (run->next < run->count()) {
        std::size_t index = run->next++;
        if (!may_start(*run, index)) {
            // Each request still learns why; a notification gets nothing, as ever.
            if (std::string id = run->id_text(index); !id.empty()) append(*run, not_carried_out(id));
            continue;
        }
        std::string_view raw_id = index < run->ids.size() ? run->ids[index] : std::string_view();
        RpcStep step = handle_rpc_message(run->app, run->shared, run->at(index), raw_id);
        if (step.ask) {
            run->ask(*step.ask, [run, index, then = std::move(step.then)](ApprovalAnswer answer) {
                add_answer(*run, index, then(answer));
                go_on(run);
            });
            return;
        }
        add_answer(*run, index, std::move(step.answer));
    }
    finish(*run);
}

}  // namespace

void serve_http_request(AppHandle& app, SharedState& shared, HttpRequest request, const std::string& token,
                        AskUser ask, SendAnswer reply) {
    if (auto refusal = check_http_request(request, token)) return reply(*refusal);

    auto run = std::make_shared<RequestRun>(RequestRun{app, shared, std::move(ask), std::move(reply), std::move(request.body)});
    if (!is_valid_utf8(run->body)) run->body.clear();
    run->ids = raw_message_ids(run->body);
    // Counted before the whole body is read into values: a batch beyond the bound costs
    // no more than its scan.
    if (run->ids.size() > kMaxBatchCalls)
        return run->reply(respond_json(error_object(
            -32600, "batch too large: at most " + std::to_string(kMaxBatchCalls) + " calls in one request")));

    // The values read may take a few times the body (an object of short keys takes about
    // eight), never the tens of times that a body of tiny containers or one-digit numbers
    // would take: such a body is refused as malformed.
    std::optional<Json> message = parse_strict(run->body, 512, NumberRange::Any, 8 * run->body.size() + (4u << 20));
    if (!message) return run->reply(respond_json(error_object(-32700, "parse error")));
    run->batch = message->is_array();
    run->message = std::move(*message);
    if (run->batch && run->message.size() > kMaxBatchCalls)
        return run->reply(respond_json(error_object(
            -32600, "batch too large: at most " + std::to_string(kMaxBatchCalls) + " calls in one request")));
    if (run->batch) reserve_refusals(*run);
    go_on(run);
}

}  // namespace tov
