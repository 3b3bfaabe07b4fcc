// The MCP server settings file "mcp_settings.json" and its two JSON forms: pretty in
// the file, compact for the settings page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/outcome.h"
#include "core/app_state.h"
#include "core/state_file_type.h"

namespace tov {

// The file form is pretty; the token lives only here, in an owner-only file inside an
// owner-only folder.
extern const StateFileType<McpConfig> kMcpSettingsFile;

// The config of a settings text, or nothing when any member is missing, repeated or of
// the wrong kind, or the text is not one JSON value.
std::optional<McpConfig> read_mcp_config(std::string_view text);

// The file form: pretty, two spaces, members in declared order.
std::string mcp_config_to_pretty_json(const McpConfig& config);
// The settings as the settings page declares them ("McpSettings"), from the same fields.
std::string mcp_config_page_interface();
// The page's answer: the same object without white space.
std::string write_mcp_config_json(const McpConfig& config);

}  // namespace tov
