// Rows of the shell side: the settings window, links, the shortcut (and what the desktop
// bound for it) and the version.
#include "commands/command_row.h"
#include "commands/global_shortcut.h"
#include "commands/window_handling.h"

namespace tov {

// Rows that touch windows, the opener or the shortcut run on the main thread and must stay there;
// the last two run on the worker.
std::span<const CommandRow> window_command_rows() {
    using K = ArgKind;
    static const std::vector<CommandRow> rows = {
        {"open_settings", {}, TakesState::no, RunsOn::main_thread,
         [](const CommandArgs&, AppHandle& app, SharedState*) {
             open_settings(app);
             return answer_null();
         }},
        {"open_url", {{"url", K::text}}, TakesState::no, RunsOn::main_thread,
         [](const CommandArgs& a, AppHandle& app, SharedState*) {
             // Conversion only ensures that the url is a string, so an empty one reaches open_url.
             return answer_null_or_error(open_url(a.text("url"), app));
         }},
        {"update_shortcut", {{"shortcut", K::text}}, TakesState::yes, RunsOn::main_thread,
         [](const CommandArgs& a, AppHandle& app, SharedState* s) {
             // This and resume_shortcut dereference the state and so require it. Pausing needs
             // only the handle and can run before a state is managed.
             return answer_null_or_error(update_shortcut(a.text("shortcut"), app, *s));
         }},
        {"pause_shortcut", {}, TakesState::no, RunsOn::main_thread,
         [](const CommandArgs&, AppHandle& app, SharedState*) {
             pause_shortcut(app);
             return answer_null();
         }},
        {"resume_shortcut", {}, TakesState::yes, RunsOn::main_thread,
         [](const CommandArgs&, AppHandle& app, SharedState* s) {
             resume_shortcut(app, *s);
             return answer_null();
         }},
        {"get_desktop_trigger", {}, TakesState::no, RunsOn::worker,
         [](const CommandArgs&, AppHandle& app, SharedState*) {
             std::optional<std::string> trigger = get_desktop_trigger(app);
             // The test is for presence, not content: no trigger is answered as null, an empty one
             // as an empty string, so the page can tell them apart.
             return trigger ? answer_text(*trigger) : answer_null();
         }},
        {"get_version", {}, TakesState::no, RunsOn::worker,
         [](const CommandArgs&, AppHandle&, SharedState*) { return answer_text(get_version()); }},
    };
    return rows;
}

}  // namespace tov
