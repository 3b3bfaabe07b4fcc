// The page bridge: a page posts {"cmd": name, "args": {...}} as JSON text to the
// "tovarine" message handler and gets back {"ok": true, "value": ...} or
// {"ok": false, "error": ...} as JSON text, answered on the main thread.
#include <optional>
#include <string>

#include "commands/setup_gate.h"
#include "core/json_write.h"
#include "shell/page_address.h"
#include "shell/shell_runtime.h"

namespace tov {
namespace {

constexpr const char* kHandlerName = "tovarine";

// By label, not by pointer: the window record may be gone when a late message arrives.
struct BridgeTarget {
    Shell* shell;
    std::string label;
};

std::string answer_text(const CommandResult& result) {
    // An answer the program encoded itself (records in their declared member order).
    if (result.ok && result.json_text) return "{\"ok\":true,\"value\":" + *result.json_text + "}";
    nlohmann::json answer = nlohmann::json::object();
    answer["ok"] = result.ok;
    answer[result.ok ? "value" : "error"] = result.value;
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool is_local_page(const std::string& url) {
    return url.starts_with(std::string(kPageOrigin) + "/");
}

CommandResult answer_call(Shell& shell, const std::string& label, const std::optional<std::string>& text) {
    CommandResult result = CommandResult::failure("Malformed command call");
    if (text) {
        nlohmann::json call = nlohmann::json::parse(*text, nullptr, false);
        if (call.is_object() && call.contains("cmd") && call["cmd"].is_string()) {
            const std::string command = call["cmd"].get<std::string>();
            nlohmann::json args = call.contains("args") ? call["args"] : nlohmann::json::object();
            if (args.is_null()) args = nlohmann::json::object();
            ShellWindow* w = find_shell_window(shell, label);
            if (!w)
                result = command_not_found(command);
            else if (args.is_object())
                result = route_page_call(shell, *w, command, args);
            else
                result = CommandResult::failure("Command " + command + " needs an object of arguments");
        }
    }
    return result;
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* target = static_cast<BridgeTarget*>(data);
    std::optional<std::string> text;
    if (jsc_value_is_string(message)) {
        char* chars = jsc_value_to_string(message);
        text = chars;
        g_free(chars);
    }
    // The call may be answered later (page calls wait for set-up): keep the message,
    // whose context makes the answer's value, and the reply alive until then.
    g_object_ref(message);
    webkit_script_message_reply_ref(reply);
    Shell* shell = target->shell;
    auto answer = [shell, label = target->label, text, message, reply] {
        CommandResult result = answer_call(*shell, label, text);
        JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer_text(result).c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
        webkit_script_message_reply_unref(reply);
        g_object_unref(message);
    };
    if (shell->hooks.page_call_gate) run_when_set_up(*shell->hooks.page_call_gate, answer);
    else answer();
    return TRUE;
}

void free_target(gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }

}  // namespace

CommandResult command_not_allowed(std::string_view command) {
    return CommandResult::failure("Command " + std::string(command) + " not allowed by ACL");
}

CommandResult command_not_found(std::string_view command) {
    return CommandResult::failure("Command " + std::string(command) + " not found");
}

CommandResult route_page_call(Shell& shell, ShellWindow& w, std::string_view command, const nlohmann::json& args) {
    PageCaller caller;
    caller.window_label = w.label;
    caller.webview_label = w.label;
    if (w.view)
        if (const char* uri = webkit_web_view_get_uri(w.view)) caller.page_url = uri;

    // Only the program's own pages reach anything; the views load nothing else, and
    // this holds even if the grant check were not plugged in.
    if (!is_local_page(caller.page_url)) return command_not_allowed(command);
    if (shell.hooks.check_grant)
        if (auto refused = shell.hooks.check_grant(command, caller)) return *refused;

    if (command.starts_with("plugin:")) {
        if (command.starts_with("plugin:window|"))
            if (auto r = window_service(shell, w, command, args)) return *r;
        if (command.starts_with("plugin:event|"))
            if (auto r = event_service(shell, w, command, args)) return *r;
        if (shell.hooks.service_command && shell.app)
            if (auto r = shell.hooks.service_command(*shell.app, command, args, caller)) return *r;
        return command_not_found(command);
    }
    if (shell.hooks.program_command && shell.app) return shell.hooks.program_command(*shell.app, command, args);
    return command_not_found(command);
}

void connect_page_bridge(Shell& shell, ShellWindow& w, WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message), new BridgeTarget{&shell, w.label}, free_target,
                          GConnectFlags(0));
}

}  // namespace tov
