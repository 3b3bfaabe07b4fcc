// The pages' event service: listen and unlisten by event name and listener id, and
// emit from a page to every window or to one.
#include "shell/shell_state.h"

namespace tov {
namespace {

constexpr std::string_view kPrefix = "plugin:event|";

std::optional<std::string> read_event_name(const nlohmann::json& args) {
    auto it = args.find("event");
    // find gives end() for JSON that is not an object, so null or array args count as a missing
    // name, as do a non-string and an empty string.
    if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::uint64_t> read_id(const nlohmann::json& args, const char* key) {
    auto it = args.find(key);
    // Parsed JSON keeps non-negative integers as unsigned, so 7 is accepted while -1, 7.0 and "7"
    // are refused.
    if (it == args.end() || !it->is_number_unsigned()) return std::nullopt;
    return it->get<std::uint64_t>();
}

CommandResult bad_args(std::string_view op, const char* key) {
    return CommandResult::failure("invalid args `" + std::string(key) + "` for command `" + std::string(op) + "`");
}

}  // namespace

// Nothing means the command is not served here: another prefix or an unknown operation. Bad
// arguments to a known operation are a failure instead, so the two cases stay apart for whoever
// called.
std::optional<CommandResult> event_service(ShellState& shell, ShellWindow& caller, std::string_view command,
                                           const nlohmann::json& args) {
    if (!command.starts_with(kPrefix)) return std::nullopt;
    const std::string_view op = command.substr(kPrefix.size());
    if (op == "listen") {
        auto event = read_event_name(args);
        if (!event) return bad_args(op, "event");
        auto id = read_id(args, "handler");
        if (!id) return bad_args(op, "handler");
        caller.listeners[*event].insert(*id);
        // Done after the insert, so the page's focus listener is already recorded when the page is
        // marked ready.
        if (*event == kFocusEvent) mark_page_ready(shell, caller);
        return CommandResult::success(*id);
    }
    if (op == "unlisten") {
        auto event = read_event_name(args);
        if (!event) return bad_args(op, "event");
        auto id = read_id(args, "eventId");
        if (!id) return bad_args(op, "eventId");
        if (auto it = caller.listeners.find(*event); it != caller.listeners.end()) {
            it->second.erase(*id);
            // An event's entry goes with its last listener, so the map keeps no empty entries. An
            // unknown event or id changes nothing and still succeeds.
            if (it->second.empty()) caller.listeners.erase(it);
        }
        return CommandResult::success();
    }
    if (op == "emit" || op == "emit_to") {
        auto event = read_event_name(args);
        if (!event) return bad_args(op, "event");
        // The focus notifications are the shell's to send.
        if (event->starts_with("tovarine://")) return bad_args(op, "event");
        // A missing payload is delivered as null, the same as one given as null.
        const nlohmann::json payload = args.contains("payload") ? args["payload"] : nlohmann::json(nullptr);
        if (op == "emit") {
            deliver_event_to_all(shell, *event, payload);
            return CommandResult::success();
        }
        // The target: a window label, or an object naming one.
        std::string label;
        auto target = args.find("target");
        // "main" and {"label": "main"} name the same window; a missing target or any other shape
        // is refused.
        if (target != args.end() && target->is_string())
            label = target->get<std::string>();
        else if (target != args.end() && target->is_object() && target->contains("label") &&
                 (*target)["label"].is_string())
            label = (*target)["label"].get<std::string>();
        else
            return bad_args(op, "target");
        // A label with no window is not an error: nothing is delivered and the page still gets
        // success.
        if (ShellWindow* w = find_shell_window(shell, label)) deliver_event(*w, *event, payload);
        return CommandResult::success();
    }
    return std::nullopt;
}

}  // namespace tov
