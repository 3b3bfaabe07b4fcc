// Rows of the MCP server's page commands: settings, lifecycle, hidden entries, the
// access log and the answer to an approval request.
#include "commands/command_row.h"
#include "mcp/mcp_approval.h"
#include "mcp/mcp_audit.h"
#include "mcp/mcp_hidden.h"
#include "mcp/mcp_server.h"
#include "mcp/mcp_settings.h"
#include "mcp/mcp_settings_commands.h"

namespace tov {

std::span<const CommandRow> mcp_command_rows() {
    using K = ArgKind;
    using Args = const CommandArgs&;
    static const std::vector<CommandRow> rows = {
        {"get_mcp_settings", {}, TakesState::yes,
         [](Args, AppHandle&, SharedState* s) { return answer_encoded(write_mcp_config_json(get_mcp_settings(*s))); }},
        {"get_mcp_running", {}, TakesState::no,
         [](Args, AppHandle& app, SharedState*) {
             SharedState* state = app.managed_state();
             return answer_bool(state && mcp_running_flag(*state));
         }},
        {"set_mcp_enabled", {{"enabled", K::boolean}}, TakesState::yes,
         [](Args a, AppHandle& app, SharedState* s) {
             // Switched on while the hidden list is unknown: the settings say why it stays off.
             if (a.boolean(0))
                 if (std::string why = mcp_hidden_unreadable(*s); !why.empty()) return CommandResult::failure(why);
             if (auto failed = set_mcp_enabled(a.boolean(0), app, *s)) return CommandResult::failure(*failed);
             return answer_bool(a.boolean(0));
         }},
        {"set_mcp_port", {{"port", K::u16}}, TakesState::yes,
         [](Args a, AppHandle& app, SharedState* s) {
             if (auto failed = set_mcp_port(a.u16(0), app, *s)) return CommandResult::failure(*failed);
             return answer_null();
         }},
        {"regenerate_mcp_token", {}, TakesState::yes,
         [](Args, AppHandle& app, SharedState* s) { return answer_text(regenerate_mcp_token(app, *s)); }},
        {"set_mcp_approval", {{"tool", K::text}, {"required", K::boolean}}, TakesState::yes,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(set_mcp_approval(a.text(0), a.boolean(1), app, *s));
         }},
        {"set_mcp_readonly", {{"on", K::boolean}}, TakesState::yes,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(set_mcp_readonly(a.boolean(0), app, *s));
         }},
        {"set_mcp_redact", {{"on", K::boolean}}, TakesState::yes,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(set_mcp_redact(a.boolean(0), app, *s));
         }},
        {"set_mcp_private_mode", {{"on", K::boolean}}, TakesState::yes,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(set_mcp_private_mode(a.boolean(0), app, *s));
         }},
        {"respond_mcp_approval", {{"id", K::text}, {"approved", K::boolean}}, TakesState::no,
         [](Args a, AppHandle& app, SharedState*) {
             if (SharedState* state = app.managed_state()) respond_mcp_approval(*state, a.text(0), a.boolean(1));
             return answer_null();
         }},
        {"set_mcp_hidden", {{"id", K::u64}, {"hidden", K::boolean}}, TakesState::yes,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(set_mcp_hidden(a.u64(0), a.boolean(1), app, *s));
         }},
        {"get_mcp_hidden_ids", {}, TakesState::yes,
         [](Args, AppHandle&, SharedState* s) { return CommandResult::success(nlohmann::json(get_mcp_hidden_ids(*s))); }},
        {"get_mcp_audit", {}, TakesState::yes,
         [](Args, AppHandle&, SharedState* s) { return answer_encoded(audit_entries_to_json(get_mcp_audit(*s))); }},
        {"clear_mcp_audit", {}, TakesState::yes,
         [](Args, AppHandle&, SharedState* s) {
             clear_mcp_audit(*s);
             return answer_null();
         }},
    };
    return rows;
}

}  // namespace tov
