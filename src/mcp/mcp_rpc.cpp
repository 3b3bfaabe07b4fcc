/*
 * Turns one parsed JSON-RPC message into its answer text. handle_rpc_message drops what gets no
 * answer, dispatch runs the method, and envelope writes the outcome beside the client's id. A call
 * that must ask the user first gives back a question and a continuation, which makes the envelope
 * once the user has answered. may_change_anything judges a message without running it.
 */
#include "mcp/mcp_rpc.h"

#include "core/json_write.h"
#include "mcp/mcp_resources.h"
#include "mcp/tool_call.h"
#include "mcp/tool_catalogue.h"

namespace tov {
namespace {

nlohmann::json initialize_result() {
    nlohmann::json capabilities = nlohmann::json::object();
    capabilities["resources"] = nlohmann::json::object();
    capabilities["tools"] = nlohmann::json::object();
    nlohmann::json server = nlohmann::json::object();
    server["name"] = "tovarine";
    server["version"] = "0.4.0";
    nlohmann::json result = nlohmann::json::object();
    result["capabilities"] = std::move(capabilities);
    result["protocolVersion"] = "2024-11-05";
    result["serverInfo"] = std::move(server);
    return result;
}

// Names match exactly, letter case included. A missing or non-text method arrives as an empty
// string and falls through to -32601.
ToolOutcome dispatch(AppHandle& app, SharedState& shared, const std::string& method, const Json& params) {
    if (method == "ping") return {nlohmann::json::object(), {}};
    if (method == "initialize") return {initialize_result(), {}};
    if (method == "tools/list") return {list_tools(shared), {}};
    if (method == "tools/call") return call_tool(app, shared, params);
    if (method == "resources/list") return {list_resources(), {}};
    if (method == "resources/templates/list") return {list_resource_templates(), {}};
    if (method == "resources/read") return read_resource(shared, params);
    return {nullptr, RpcError{-32601, "method not found"}, {}, {}};
}

// id_text must already be valid JSON, since it is joined in unchecked. An id written as 1e2 thus
// goes back as 1e2, not as a parsed number printed anew.
std::string envelope(const ToolOutcome& outcome, const std::string& id_text) {
    if (outcome.error) {
        nlohmann::json error = nlohmann::json::object();
        error["code"] = outcome.error->code;
        error["message"] = outcome.error->message;
        return "{\"error\":" + dump_compact(error) + ",\"id\":" + id_text + ",\"jsonrpc\":\"2.0\"}";
    }
    return "{\"id\":" + id_text + ",\"jsonrpc\":\"2.0\",\"result\":" + dump_compact(outcome.result) + "}";
}

}  // namespace

RpcStep handle_rpc_message(AppHandle& app, SharedState& shared, const Json& message, std::string_view raw_id) {
    if (!message.is_object()) return {};
    auto id = message.find("id");
    // Leaves before dispatch, so a "tools/call" sent without an id runs nothing.
    if (id == message.end() || id->is_null()) return {};
    std::string method;
    if (auto it = message.find("method"); it != message.end() && it->is_string()) method = it->get<std::string>();
    // Static, so the reference below stays bound to a live object when params is missing. A params
    // of another type is passed on as it is.
    static const Json empty = Json::object();
    auto params_it = message.find("params");
    const Json& params = params_it == message.end() ? empty : *params_it;

    ToolOutcome outcome = dispatch(app, shared, method, params);
    // The members in ascending order, the id spliced in as written.
    std::string id_text = raw_id.empty() ? dump_compact(*id) : std::string(raw_id);
    RpcStep step;
    if (outcome.ask) {
        step.ask = std::move(outcome.ask);
        // Runs after this function has returned, so it owns the id text and the tool's
        // continuation and refers to neither message nor raw_id. What the tool's continuation
        // gives back is sent as a result, not as a protocol error, whatever the user answered.
        step.then = [then = std::move(outcome.then), id_text](ApprovalAnswer answer) -> std::optional<std::string> {
            return envelope({then(answer), {}, {}, {}}, id_text);
        };
        return step;
    }
    step.answer = envelope(outcome, id_text);
    return step;
}

// Malformed messages and names not in the catalogue count as changing nothing.
bool may_change_anything(const Json& message) {
    if (!message.is_object()) return false;
    auto method = message.find("method");
    if (method == message.end() || !method->is_string() || *method != "tools/call") return false;
    auto params = message.find("params");
    if (params == message.end() || !params->is_object()) return false;
    auto name = params->find("name");
    if (name == params->end() || !name->is_string()) return false;
    const ToolRow* tool = find_tool(name->get<std::string>());
    return tool && tool->access == ToolAccess::writes;
}

}  // namespace tov
