#include "mcp/mcp_settings.h"

#include <array>

#include "core/json_read.h"
#include "core/json_write.h"
#include "core/state_file.h"

namespace tov {
namespace {

const std::array<Field<McpConfig>, 8> kFields{{
    {"enabled", [](const Json& v, McpConfig& c) { return read_bool(v, c.enabled); }},
    {"auto_start", [](const Json& v, McpConfig& c) { return read_bool(v, c.auto_start); }},
    {"port", [](const Json& v, McpConfig& c) { return read_u16(v, c.port); }},
    {"token", [](const Json& v, McpConfig& c) { return read_string(v, c.token); }},
    {"readonly_master", [](const Json& v, McpConfig& c) { return read_bool(v, c.readonly_master); }},
    {"redact_secrets", [](const Json& v, McpConfig& c) { return read_bool(v, c.redact_secrets); }},
    {"private_mode", [](const Json& v, McpConfig& c) { return read_bool(v, c.private_mode); }},
    {"require_approval", [](const Json& v, McpConfig& c) { return read_bool_map(v, c.require_approval); }},
}};

nlohmann::ordered_json to_record(const McpConfig& c) {
    nlohmann::ordered_json o = nlohmann::ordered_json::object();
    o["enabled"] = c.enabled;
    o["auto_start"] = c.auto_start;
    o["port"] = c.port;
    o["token"] = c.token;
    o["readonly_master"] = c.readonly_master;
    o["redact_secrets"] = c.redact_secrets;
    o["private_mode"] = c.private_mode;
    nlohmann::ordered_json approvals = nlohmann::ordered_json::object();
    for (const auto& [tool, required] : c.require_approval) approvals[tool] = required;
    o["require_approval"] = std::move(approvals);
    return o;
}

}  // namespace

std::optional<std::filesystem::path> mcp_settings_path(AppHandle& app) {
    auto folder = app_data_folder(app);
    if (!folder) return std::nullopt;
    return *folder / "mcp_settings.json";
}

std::optional<McpConfig> read_mcp_config(std::string_view text) {
    auto value = parse_strict(text);
    if (!value) return std::nullopt;
    McpConfig config;
    config.require_approval.clear();
    if (!read_record(*value, kFields, config)) return std::nullopt;
    return config;
}

std::string mcp_config_to_pretty_json(const McpConfig& config) { return dump_pretty(to_record(config)); }

std::string write_mcp_config_json(const McpConfig& config) { return dump_compact(to_record(config)); }

Outcome save_mcp_settings(AppHandle& app, const McpConfig& config) {
    auto path = mcp_settings_path(app);
    if (!path) return Outcome::success();
    return change_saved(*path, write_state_file(*path, mcp_config_to_pretty_json(config)));
}

}  // namespace tov
