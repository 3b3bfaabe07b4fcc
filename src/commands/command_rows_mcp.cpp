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

// Two rows, get_mcp_running and respond_mcp_approval, are marked TakesState::no and ask the handle
// for the managed state themselves. Without one they answer false or null, where the other rows
// depend on the dispatcher having checked it.
std::span<const CommandRow> mcp_command_rows() {
    using K = ArgKind;
    using Args = const CommandArgs&;
    static const std::vector<CommandRow> rows = {
        {"get_mcp_settings", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) { return answer_encoded(write_mcp_config_json(get_mcp_settings(*s))); }},
        {"get_mcp_running", {}, TakesState::no, RunsOn::worker,
         [](Args, AppHandle& app, SharedState*) { return answer_bool(app.managed_state() && mcp_running_flag(app)); }},
        {"set_mcp_enabled", {{"enabled", K::boolean}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // Switched on while the hidden list is unknown: the settings say why it stays off.
             if (a.boolean("enabled"))
                 if (std::string why = mcp_hidden_unreadable(*s); !why.empty()) return CommandResult::failure(why);
             // The result tests true on failure and then holds the reason, the reverse of a
             // success flag. Switching off skips the hidden list test above, so an unreadable list
             // does not block turning the server off.
             if (auto failed = set_mcp_enabled(a.boolean("enabled"), app, *s)) return CommandResult::failure(*failed);
             // Echoes the value asked for and does not look at the server again; get_mcp_running
             // reads the running flag.
             return answer_bool(a.boolean("enabled"));
         }},
        {"set_mcp_port", {{"port", K::u16}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // Conversion lets 0 to 65535 through and refuses 65536, so u16() cuts nothing off.
             // Port 0 does reach set_mcp_port.
             if (auto failed = set_mcp_port(a.u16("port"), app, *s)) return CommandResult::failure(*failed);
             return answer_null();
         }},
        {"regenerate_mcp_token", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle& app, SharedState* s) { return answer_text(regenerate_mcp_token(app, *s)); }},
        {"set_mcp_approval", {{"tool", K::text}, {"required", K::boolean}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // Both members are required and there is no default: leaving out "required", or
             // sending 1 or "true" for it, is refused before any setting is touched.
             return answer_null_or_error(set_mcp_approval(a.text("tool"), a.boolean("required"), app, *s));
         }},
        {"set_mcp_readonly", {{"on", K::boolean}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // This switch and the two after it carry the wanted state and do not flip the stored
             // one, so a repeated call asks for the same thing again.
             return answer_null_or_error(set_mcp_readonly(a.boolean("on"), app, *s));
         }},
        {"set_mcp_redact", {{"on", K::boolean}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(set_mcp_redact(a.boolean("on"), app, *s));
         }},
        {"set_mcp_private_mode", {{"on", K::boolean}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(set_mcp_private_mode(a.boolean("on"), app, *s));
         }},
        {"respond_mcp_approval", {{"id", K::text}, {"approved", K::boolean}}, TakesState::no, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState*) {
             // The state pointer may be null in this row and is left unnamed. The page gets null
             // whether or not the reply was passed on, so that answer does not prove a request was
             // waiting.
             if (app.managed_state()) respond_mcp_approval(app, a.text("id"), a.boolean("approved"));
             return answer_null();
         }},
        {"set_mcp_hidden", {{"id", K::u64}, {"hidden", K::boolean}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // The id is a number here but text in respond_mcp_approval; reading either with the
             // other's accessor would abort.
             return answer_null_or_error(set_mcp_hidden(a.u64("id"), a.boolean("hidden"), app, *s));
         }},
        {"get_mcp_hidden_ids", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) { return CommandResult::success(nlohmann::json(get_mcp_hidden_ids(*s))); }},
        {"get_mcp_audit", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) { return answer_encoded(audit_entries_to_json(get_mcp_audit(*s))); }},
        {"clear_mcp_audit", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) {
             clear_mcp_audit(*s);
             return answer_null();
         }},
    };
    return rows;
}

}  // namespace tov
