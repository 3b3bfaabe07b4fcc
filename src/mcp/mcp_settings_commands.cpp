/*
 * Each setter passes a small lambda that writes one McpConfig member to change_and_save, which
 * forwards it to edit_and_save with the settings file type and the pointer to
 * AppState::mcp_config.
 */
#include "mcp/mcp_settings_commands.h"

#include <mutex>

#include "mcp/mcp_settings.h"

namespace tov {
namespace {

template <class Change>
Outcome change_and_save(AppHandle& app, SharedState& shared, Change change) {
    return edit_and_save(app, shared, kMcpSettingsFile, &AppState::mcp_config, change);
}

}  // namespace

McpConfig get_mcp_settings(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    // The copy is made while the guard is alive, so the caller gets one consistent snapshot.
    return shared.state.mcp_config;
}

Outcome set_mcp_readonly(bool on, AppHandle& app, SharedState& shared) {
    return change_and_save(app, shared, [&](McpConfig& c) { c.readonly_master = on; });
}

Outcome set_mcp_redact(bool on, AppHandle& app, SharedState& shared) {
    return change_and_save(app, shared, [&](McpConfig& c) { c.redact_secrets = on; });
}

Outcome set_mcp_private_mode(bool on, AppHandle& app, SharedState& shared) {
    return change_and_save(app, shared, [&](McpConfig& c) { c.private_mode = on; });
}

Outcome set_mcp_approval(const std::string& tool, bool required, AppHandle& app, SharedState& shared) {
    // Indexing by tool name sets this entry and leaves the others alone.
    return change_and_save(app, shared, [&](McpConfig& c) { c.require_approval[tool] = required; });
}

}  // namespace tov
