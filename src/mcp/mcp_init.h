// The set-up step of the MCP server: its settings and the hidden entry ids.
#pragma once

#include "core/app_handle.h"

namespace tov {

// Loads "mcp_settings.json" (defaults when it cannot be read), makes and saves a token
// when there is none, adds the missing default approval entries and loads the hidden
// ids, then places both in the state.
void init_mcp(AppHandle& app, SharedState& shared);

}  // namespace tov
