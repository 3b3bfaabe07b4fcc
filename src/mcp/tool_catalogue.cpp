#include "mcp/tool_catalogue.h"

#include <mutex>
#include <vector>

namespace tov {
namespace {

struct ToolArg {
    const char* name;
    const char* type;
    const char* description;  // nullptr: none
};

struct ToolEntry {
    const char* name;
    const char* description;
    std::vector<ToolArg> args;
    std::vector<const char*> required;  // empty: no "required" key
};

// The five reading tools first; the seven writing ones follow.
const std::vector<ToolEntry>& catalogue() {
    static const std::vector<ToolEntry> tools{
    {"search_clips",
     "クリップボード履歴をあいまい検索する",
     {{"query", "string", "検索語"}, {"limit", "integer", "最大件数（既定 20）"}},
     {"query"}},
    {"list_clips",
     "クリップボード履歴を一覧取得する（ピン優先・新着順）",
     {{"limit", "integer", nullptr}, {"offset", "integer", nullptr}, {"type", "string", "text|url|email|code|files|image"}, {"pinned_only", "boolean", nullptr}},
     {}},
    {"get_clip",
     "指定 ID のクリップ本文を取得する",
     {{"id", "integer", nullptr}},
     {"id"}},
    {"list_quick_slots",
     "クイックスロット（定型文）一覧を取得する",
     {},
     {}},
    {"get_stats",
     "使用統計を取得する",
     {},
     {}},
    {"add_clip",
     "履歴に新しいテキストを追加する（実クリップボードは変更しない）",
     {{"text", "string", nullptr}},
     {"text"}},
    {"pin_clip",
     "指定 ID のピン留めを設定する",
     {{"id", "integer", nullptr}, {"pinned", "boolean", nullptr}},
     {"id", "pinned"}},
    {"set_quick_slot",
     "クイックスロットを設定する（slot: 1-9 または a-z）",
     {{"slot", "string", nullptr}, {"name", "string", nullptr}, {"content", "string", nullptr}},
     {"slot", "content"}},
    {"copy_to_clipboard",
     "テキストを実クリップボードに書き込む",
     {{"text", "string", nullptr}},
     {"text"}},
    {"delete_clip",
     "指定 ID のクリップを削除する",
     {{"id", "integer", nullptr}},
     {"id"}},
    {"clear_history",
     "ピン留め以外の履歴を全削除する",
     {},
     {}},
    {"paste_clip",
     "テキスト（または ID）をクリップボードへ書き込み、前面アプリへ自動ペーストする",
     {{"text", "string", nullptr}, {"id", "integer", nullptr}},
     {}},
    };
    return tools;
}

constexpr std::size_t kReadingTools = 5;

nlohmann::json tool_object(const ToolEntry& tool) {
    nlohmann::json properties = nlohmann::json::object();
    for (const ToolArg& arg : tool.args) {
        nlohmann::json schema = nlohmann::json::object();
        if (arg.description) schema["description"] = arg.description;
        schema["type"] = arg.type;
        properties[arg.name] = std::move(schema);
    }
    nlohmann::json input = nlohmann::json::object();
    input["properties"] = std::move(properties);
    if (!tool.required.empty()) {
        nlohmann::json required = nlohmann::json::array();
        for (const char* name : tool.required) required.push_back(name);
        input["required"] = std::move(required);
    }
    input["type"] = "object";
    nlohmann::json object = nlohmann::json::object();
    object["description"] = tool.description;
    object["inputSchema"] = std::move(input);
    object["name"] = tool.name;
    return object;
}

}  // namespace

bool is_read_tool(std::string_view name) {
    const auto& tools = catalogue();
    for (std::size_t i = 0; i < kReadingTools; ++i)
        if (name == tools[i].name) return true;
    return false;
}

nlohmann::json list_tools(SharedState& shared) {
    bool readonly = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        readonly = shared.state.mcp_config.readonly_master;
    }
    const auto& tools = catalogue();
    std::size_t count = readonly ? kReadingTools : tools.size();
    nlohmann::json list = nlohmann::json::array();
    for (std::size_t i = 0; i < count; ++i) list.push_back(tool_object(tools[i]));
    nlohmann::json result = nlohmann::json::object();
    result["tools"] = std::move(list);
    return result;
}

}  // namespace tov
