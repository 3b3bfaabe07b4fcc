/*
 * Runs one tool call from its raw params to a ToolOutcome. call_tool picks out the name and
 * arguments, applies the private and read-only modes, and then hands over to the handler of the
 * catalogue row. Handlers read their values through ToolArgs and build their answers with
 * tool_result_ok and tool_result_error.
 */
#include "mcp/tool_call.h"

#include <mutex>

#include "mcp/mcp_audit.h"
#include "mcp/tool_catalogue.h"

namespace tov {
namespace {

const Json* member(const Json* object, std::string_view key) {
    // A null object has no members, so the ToolArgs getters need no check of their own.
    if (!object) return nullptr;
    auto it = object->find(key);
    return it == object->end() ? nullptr : &*it;
}

nlohmann::json tool_result(const std::string& text, bool is_error) {
    nlohmann::json item = nlohmann::json::object();
    item["text"] = text;
    item["type"] = "text";
    nlohmann::json result = nlohmann::json::object();
    result["content"] = nlohmann::json::array({std::move(item)});
    result["isError"] = is_error;
    return result;
}

}  // namespace

std::optional<std::string> ToolArgs::string(std::string_view key) const {
    const Json* v = member(arguments, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<std::uint64_t> ToolArgs::unsigned_int(std::string_view key) const {
    const Json* v = member(arguments, key);
    std::uint64_t out = 0;
    if (!v || !read_u64(*v, out)) return std::nullopt;
    return out;
}

std::optional<bool> ToolArgs::boolean(std::string_view key) const {
    const Json* v = member(arguments, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

nlohmann::json tool_result_ok(const std::string& text) { return tool_result(text, false); }
nlohmann::json tool_result_error(const std::string& text) { return tool_result(text, true); }

ToolOutcome call_tool(AppHandle& app, SharedState& shared, const Json& params) {
    std::string name;
    ToolArgs args;
    if (params.is_object()) {
        if (auto it = params.find("name"); it != params.end() && it->is_string()) name = it->get<std::string>();
        auto it = params.find("arguments");
        if (it == params.end()) {
            // Absent arguments count as an empty object, while arguments of another kind leave the
            // pointer null. The object is static because args keeps only its address.
            static const Json empty = Json::object();
            args.arguments = &empty;
        } else if (it->is_object()) {
            args.arguments = &*it;
        }
    }

    bool readonly = false, private_mode = false;
    {
        // Both modes are read under one lock, which is released before the audit and the handler,
        // since those work on the shared state themselves.
        std::lock_guard<std::mutex> lock(shared.mutex);
        readonly = shared.state.mcp_config.readonly_master;
        private_mode = shared.state.mcp_config.private_mode;
    }
    // Private mode is tested before the name is looked up, so it blocks reading tools and unknown
    // names alike.
    if (private_mode) {
        record_audit(app, shared, name, "", "blocked", std::nullopt);
        return {tool_result_error("Tovarine is in MCP private mode; access is temporarily disabled."), {}};
    }
    const ToolRow* tool = find_tool(name);
    // In read-only mode an unknown name gets this answer too, not the protocol error below.
    if (readonly && (!tool || tool->access != ToolAccess::reads)) {
        record_audit(app, shared, name, "", "blocked", std::nullopt);
        return {tool_result_error("Tovarine MCP is in read-only mode; write tools are disabled."), {}};
    }
    if (tool) return tool->handler(app, shared, args);
    // -32602 is the JSON-RPC code for invalid params.
    return {nullptr, RpcError{-32602, "unknown tool: " + name}};
}

}  // namespace tov
