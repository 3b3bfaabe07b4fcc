#include "core/app_state.h"

namespace tov {

McpConfig default_mcp_config() {
    McpConfig c;
    // The tools whose rows in the MCP tool table ask for approval by default; the MCP
    // layer is above this one, and a test of that table holds the two together.
    for (const char* tool : {"copy_to_clipboard", "delete_clip", "clear_history", "paste_clip"})
        c.require_approval[tool] = true;
    return c;
}

AppState default_app_state() {
    AppState s;
    s.mcp_config = default_mcp_config();
    return s;
}

}  // namespace tov
