/*
 * Loads and completes the settings and the hidden ids in local variables, and takes the state's
 * lock only to move the finished values in.
 */
#include "mcp/mcp_init.h"

#include <mutex>

#include "core/state_file.h"
#include "mcp/mcp_hidden.h"
#include "mcp/mcp_settings.h"
#include "mcp/mcp_token.h"
#include "mcp/tool_catalogue.h"

namespace tov {

void init_mcp(AppHandle& app, SharedState& shared) {
    std::optional<McpConfig> loaded = load_state(app, kMcpSettingsFile);
    McpConfig config = loaded ? std::move(*loaded) : default_mcp_config();
    if (config.token.empty()) {
        config.token = generate_mcp_token(app.run_parts().mcp);
        // Without random bytes there is no token to save; the server stays off.
        if (!config.token.empty()) save_state(app, kMcpSettingsFile, config);
    }
    // try_emplace leaves an entry that is already there alone, so a false the settings hold for a
    // tool stays false. These additions come after the save above and live in memory until a later
    // save.
    for (const ToolRow& tool : tool_rows())
        if (tool.default_approval == DefaultApproval::required)
            config.require_approval.try_emplace(std::string(tool.name), true);
    std::string hidden_problem;
    std::set<std::uint64_t> hidden = load_mcp_hidden_ids(app, &hidden_problem);

    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.state.mcp_config = std::move(config);
    shared.state.mcp_hidden_ids = std::move(hidden);
    // start_server starts nothing while this text is not empty.
    shared.state.mcp_hidden_unreadable = std::move(hidden_problem);
}

}  // namespace tov
