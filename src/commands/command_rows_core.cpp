// Rows of the clipboard-history core: history, quick slots, statistics, settings,
// backups and export, excluded and running applications.
#include "commands/command_row.h"
#include "core/backup_config_file.h"
#include "core/backups.h"
#include "core/clipboard_write.h"
#include "core/excluded_apps.h"
#include "core/history_export.h"
#include "core/history_file.h"
#include "core/history_ops.h"
#include "core/quick_slots.h"
#include "core/quick_slots_file.h"
#include "core/running_apps.h"
#include "core/settings_ops.h"
#include "core/usage_stats.h"

namespace tov {

// The table is built on the first call, and the language guards that step against concurrent first
// calls. The lambdas capture nothing, which is what lets them convert to the plain function
// pointer in CommandRow. A key or kind changed in a row must be changed in its body too: an
// accessor that finds no such key, or another type under it, aborts the program.
std::span<const CommandRow> core_command_rows() {
    using K = ArgKind;
    using Args = const CommandArgs&;
    static const std::vector<CommandRow> rows = {
        {"get_history", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) {
             // s is dereferenced without a test here and in the other rows marked TakesState::yes;
             // the dispatcher's check is what makes that hold. Changing such a row to
             // TakesState::no would let a null pointer through.
             HistoryAnswer answer = get_history_answer(*s);
             // Both members are moved out, so answer must not be read after this. The ends travel
             // beside the JSON text as a second argument, not inside it.
             return CommandResult::success_json_text(std::move(answer.text), std::move(answer.ends));
         }},
        {"pin_item", {{"id", K::u64}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // Conversion has already refused -1, 1.5 and "7" as ids. Zero passes it, as does a
             // number that belongs to no entry.
             return answer_null_or_error(pin_item(a.u64("id"), app, *s));
         }},
        {"add_tag", {{"id", K::u64}, {"tag", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // text() gives a reference into the call's own argument list, so it is valid for this
             // call only; anything kept longer needs a copy.
             return answer_null_or_error(add_tag(a.u64("id"), a.text("tag"), app, *s));
         }},
        {"remove_tag", {{"id", K::u64}, {"tag", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(remove_tag(a.u64("id"), a.text("tag"), app, *s));
         }},
        {"delete_item", {{"id", K::u64}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(delete_item(a.u64("id"), app, *s));
         }},
        {"delete_template", {{"id", K::u64}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(delete_template(a.u64("id"), app, *s));
         }},
        {"clear_history", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle& app, SharedState* s) {
             return answer_null_or_error(clear_history(app, *s));
         }},
        {"write_to_clipboard", {{"text", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(write_to_clipboard(app, *s, a.text("text")));
         }},
        {"paste_item", {{"text", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(paste_item(app, *s, a.text("text")));
         }},
        {"set_max_history", {{"max", K::word}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // A word is stored in the same 64-bit form as a u64 and has no accessor of its own,
             // so u64() reads it. In conversion the two kinds differ only in the wording of a
             // refusal. Zero passes.
             return answer_null_or_error(set_max_history(a.u64("max"), app, *s));
         }},
        {"export_history", {{"format", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) { return export_history(a.text("format"), app, *s); }},
        {"get_quick_slots", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) { return answer_encoded(quick_slots_to_json(get_quick_slots(*s))); }},
        {"set_quick_slot", {{"slot", K::text}, {"name", K::text}, {"content", K::text}}, TakesState::yes,
         RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // All three members must be present as strings. An empty string is accepted by the
             // conversion, while a missing or null one is refused before this runs. The slot is
             // text as well: "1" passes and the number 1 does not.
             return answer_null_or_error(set_quick_slot(a.text("slot"), a.text("name"), a.text("content"), app, *s));
         }},
        {"clear_quick_slot", {{"slot", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(clear_quick_slot(a.text("slot"), app, *s));
         }},
        {"paste_quick_slot", {{"slot", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) { return answer_bool(paste_quick_slot(a.text("slot"), app, *s)); }},
        {"get_stats", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle& app, SharedState* s) {
             // The clock is taken from the handle's run parts and passed in, so the statistics use
             // the clock the application was started with.
             return answer_encoded(usage_stats_to_json(get_stats(*s, app.run_parts().clock)));
         }},
        {"get_last_clip", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) { return answer_text(get_last_clip(*s)); }},
        {"get_backup_info", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) { return answer_encoded(backup_config_to_json(get_backup_info(*s))); }},
        {"backup_now", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle& app, SharedState* s) { return backup_now(app, *s); }},
        {"set_backup_interval", {{"hours", K::u32}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // The row's u32 kind refuses 4294967296 before this runs, so the narrowing in u32()
             // loses nothing. With the kind u64 in the row, that same number would arrive here as
             // 0.
             return answer_null_or_error(set_backup_interval(a.u32("hours"), app, *s));
         }},
        {"get_excluded_apps", {}, TakesState::yes, RunsOn::worker,
         [](Args, AppHandle&, SharedState* s) { return answer_encoded(excluded_apps_to_json(get_excluded_apps(*s))); }},
        {"add_excluded_app", {{"appName", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             // The key is camel case, unlike the command names, and is matched exactly: a payload
             // with app_name or appname is refused as missing a required key.
             return answer_null_or_error(add_excluded_app(a.text("appName"), app, *s));
         }},
        {"remove_excluded_app", {{"appName", K::text}}, TakesState::yes, RunsOn::worker,
         [](Args a, AppHandle& app, SharedState* s) {
             return answer_null_or_error(remove_excluded_app(a.text("appName"), app, *s));
         }},
        {"get_running_apps", {}, TakesState::no, RunsOn::worker,
         [](Args, AppHandle&, SharedState*) { return CommandResult::success(nlohmann::json(get_running_apps())); }},
    };
    // The span points into the static vector, so it stays valid after the return; over an ordinary
    // local it would dangle. The vector is const, so the rows never move.
    return rows;
}

}  // namespace tov
