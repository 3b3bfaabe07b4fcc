/*
 * Reads and writes the settings through one table of fields, which also yields the interface text
 * for the pages, so the three agree on the keys.
 */
#include "mcp/mcp_settings.h"

#include <array>

#include "core/record_fields.h"

namespace tov {
namespace {

// A new McpConfig member needs a row here to be saved and read back, and the count raised with it:
// a ninth row does not compile while it says 8.
constexpr std::array<RecordField<McpConfig>, 8> kFields = {
    field<&McpConfig::enabled>("enabled"),
    field<&McpConfig::auto_start>("auto_start"),
    field<&McpConfig::port>("port"),
    field<&McpConfig::token>("token"),
    field<&McpConfig::readonly_master>("readonly_master"),
    field<&McpConfig::redact_secrets>("redact_secrets"),
    field<&McpConfig::private_mode>("private_mode"),
    field<&McpConfig::require_approval>("require_approval"),
};

void encode_mcp_config(const McpConfig& config, const PutPiece& put) { put(mcp_config_to_pretty_json(config)); }

}  // namespace

const StateFileType<McpConfig> kMcpSettingsFile{"mcp_settings.json", encode_mcp_config, read_mcp_config};

std::optional<McpConfig> read_mcp_config(std::string_view text) {
    return read_document<McpConfig>(text,
                                    [](const Json& doc, McpConfig& config) { return read_record(doc, kFields, config); });
}

std::string mcp_config_page_interface() { return record_page_interface("McpSettings", kFields); }

// The compact text laid out again, members kept in their order.
std::string mcp_config_to_pretty_json(const McpConfig& config) {
    // ordered_json keeps the members in the table's order; plain nlohmann::json would sort them by
    // name.
    return dump_pretty(nlohmann::ordered_json::parse(write_mcp_config_json(config)));
}

std::string write_mcp_config_json(const McpConfig& config) { return record_to_json(kFields, config); }

}  // namespace tov
