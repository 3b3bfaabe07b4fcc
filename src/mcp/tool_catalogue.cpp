/*
 * Holds the table of tools that both the listing and the dispatch work from. Each row joins what a
 * client is told, namely name, description and arguments, with what the server needs: access kind,
 * default approval and handler. list_tools turns rows into JSON schemas, and find_tool gives
 * call_tool the row to run. A tool added here is therefore listed and callable at once, and its
 * access kind decides whether read-only mode hides and blocks it.
 */
#include "mcp/tool_catalogue.h"

#include <mutex>
#include <vector>

namespace tov {
namespace {

// The five reading tools first; the seven writing ones follow.
const std::vector<ToolRow>& catalogue() {
    // Built once, on the first call, and not changed afterwards. The row pointers from find_tool
    // and the span from tool_rows therefore stay valid for the rest of the run.
    static const std::vector<ToolRow> tools{
    {"search_clips",
     "クリップボード履歴をあいまい検索する",
     {{"query", "string", "検索語"}, {"limit", "integer", "最大件数（既定 20）"}},
     {"query"},
     ToolAccess::reads, DefaultApproval::none,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) -> ToolOutcome {
         // The tool gives back a plain JSON result, so the handler wraps it; the empty braces mean
         // no protocol error, and the question members keep their defaults.
         return {tool_search_clips(app, shared, args), {}};
     }},
    {"list_clips",
     "クリップボード履歴を一覧取得する（ピン優先・新着順）",
     {{"limit", "integer", nullptr}, {"offset", "integer", nullptr}, {"type", "string", "text|url|email|code|files|image"}, {"pinned_only", "boolean", nullptr}},
     {},
     ToolAccess::reads, DefaultApproval::none,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) -> ToolOutcome {
         return {tool_list_clips(app, shared, args), {}};
     }},
    {"get_clip",
     "指定 ID のクリップ本文を取得する",
     {{"id", "integer", nullptr}},
     {"id"},
     ToolAccess::reads, DefaultApproval::none,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) -> ToolOutcome {
         return {tool_get_clip(app, shared, args), {}};
     }},
    {"list_quick_slots",
     "クイックスロット（定型文）一覧を取得する",
     {},
     {},
     ToolAccess::reads, DefaultApproval::none,
     [](AppHandle& app, SharedState& shared, const ToolArgs&) -> ToolOutcome {
         // This tool takes no arguments, so whatever the client sent is ignored.
         return {tool_list_quick_slots(app, shared), {}};
     }},
    {"get_stats",
     "使用統計を取得する",
     {},
     {},
     ToolAccess::reads, DefaultApproval::none,
     [](AppHandle& app, SharedState& shared, const ToolArgs&) -> ToolOutcome {
         return {tool_get_stats(app, shared), {}};
     }},
    {"add_clip",
     "履歴に新しいテキストを追加する（実クリップボードは変更しない）",
     {{"text", "string", nullptr}},
     {"text"},
     ToolAccess::writes, DefaultApproval::none,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) -> ToolOutcome {
         // Writing tools that need no approval by default also finish within the call and are
         // wrapped like the reading ones.
         return {tool_add_clip(app, shared, args), {}};
     }},
    {"pin_clip",
     "指定 ID のピン留めを設定する",
     {{"id", "integer", nullptr}, {"pinned", "boolean", nullptr}},
     {"id", "pinned"},
     ToolAccess::writes, DefaultApproval::none,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) -> ToolOutcome {
         return {tool_pin_clip(app, shared, args), {}};
     }},
    {"set_quick_slot",
     "クイックスロットを設定する（slot: 1-9 または a-z）",
     {{"slot", "string", nullptr}, {"name", "string", nullptr}, {"content", "string", nullptr}},
     {"slot", "content"},
     ToolAccess::writes, DefaultApproval::none,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) -> ToolOutcome {
         return {tool_set_quick_slot(app, shared, args), {}};
     }},
    {"copy_to_clipboard",
     "テキストを実クリップボードに書き込む",
     {{"text", "string", nullptr}},
     {"text"},
     ToolAccess::writes, DefaultApproval::required,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) {
         // From here on the rows ask for approval by default. Their tools return a whole
         // ToolOutcome, since they may have to hand back a question instead of a finished result.
         return tool_copy_to_clipboard(app, shared, args);
     }},
    {"delete_clip",
     "指定 ID のクリップを削除する",
     {{"id", "integer", nullptr}},
     {"id"},
     ToolAccess::writes, DefaultApproval::required,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) {
         return tool_delete_clip(app, shared, args);
     }},
    {"clear_history",
     "ピン留め以外の履歴を全削除する",
     {},
     {},
     ToolAccess::writes, DefaultApproval::required,
     [](AppHandle& app, SharedState& shared, const ToolArgs&) {
         return tool_clear_history(app, shared);
     }},
    {"paste_clip",
     "テキスト（または ID）をクリップボードへ書き込み、前面アプリへ自動ペーストする",
     {{"text", "string", nullptr}, {"id", "integer", nullptr}},
     {},
     ToolAccess::writes, DefaultApproval::required,
     [](AppHandle& app, SharedState& shared, const ToolArgs& args) {
         // The row's required list is empty because the text may come directly or through an id,
         // and a list of names cannot say "one of the two".
         return tool_paste_clip(app, shared, args);
     }},
    };
    return tools;
}

nlohmann::json tool_object(const ToolRow& tool) {
    nlohmann::json properties = nlohmann::json::object();
    for (const ToolArg& arg : tool.args) {
        nlohmann::json schema = nlohmann::json::object();
        // A null description is left out of the schema: "limit" of list_clips becomes just
        // {"type":"integer"}, while "limit" of search_clips carries its text as well.
        if (arg.description) schema["description"] = arg.description;
        schema["type"] = arg.type;
        properties[arg.name] = std::move(schema);
    }
    nlohmann::json input = nlohmann::json::object();
    input["properties"] = std::move(properties);
    // The member is written only when there is something to require, so list_quick_slots gets no
    // "required" at all, while pin_clip gets ["id","pinned"].
    if (!tool.required.empty()) {
        nlohmann::json required = nlohmann::json::array();
        for (const char* name : tool.required) required.push_back(name);
        input["required"] = std::move(required);
    }
    input["type"] = "object";
    nlohmann::json object = nlohmann::json::object();
    object["description"] = tool.description;
    object["inputSchema"] = std::move(input);
    object["name"] = std::string(tool.name);
    return object;
}

}  // namespace

// The vector turns into a span over its own rows, without a copy.
std::span<const ToolRow> tool_rows() { return catalogue(); }

const ToolRow* find_tool(std::string_view name) {
    // Names must match exactly, letter case included. With a table this short a plain search from
    // the top is enough.
    for (const ToolRow& row : catalogue())
        if (row.name == name) return &row;
    return nullptr;
}

nlohmann::json list_tools(SharedState& shared) {
    bool readonly = false;
    {
        // Only the flag is read under the lock; the JSON is built from the fixed table and needs
        // no protection.
        std::lock_guard<std::mutex> lock(shared.mutex);
        readonly = shared.state.mcp_config.readonly_master;
    }
    nlohmann::json list = nlohmann::json::array();
    // Read-only mode leaves just the reading tools in the list. call_tool tests the mode again,
    // because it may be switched after a client has fetched this list.
    for (const ToolRow& tool : catalogue())
        if (tool.access == ToolAccess::reads || !readonly) list.push_back(tool_object(tool));
    nlohmann::json result = nlohmann::json::object();
    result["tools"] = std::move(list);
    return result;
}

}  // namespace tov
