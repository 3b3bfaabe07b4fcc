// The settings page's commands that read the MCP settings and switch its modes and
// approval table. Each setter changes the settings under the state lock and saves the
// whole settings file after letting it go.
#pragma once

#include <string>

#include "core/app_handle.h"
#include "core/outcome.h"
#include "core/app_state.h"

namespace tov {

McpConfig get_mcp_settings(SharedState& shared);
Outcome set_mcp_readonly(bool on, AppHandle& app, SharedState& shared);
Outcome set_mcp_redact(bool on, AppHandle& app, SharedState& shared);
Outcome set_mcp_private_mode(bool on, AppHandle& app, SharedState& shared);
Outcome set_mcp_approval(const std::string& tool, bool required, AppHandle& app, SharedState& shared);

}  // namespace tov
