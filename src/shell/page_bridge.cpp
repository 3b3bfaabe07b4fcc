// The page bridge: a page posts {"cmd": name, "args": {...}} as JSON text to the
// "tovarine" message handler. A success is answered with the JSON text of the value; a
// refusal with an object {"error": JSON text of the error value}. A large success (a
// long history) is answered with an object {"answer": address, "number": n}: the page
// fetches the JSON text from the page scheme at that address (see large_answers.h).
//
// A page may name, as "base", the number of the last large answer of the same command it
// holds; when the new answer differs little from that base it is sent as the difference
// ({"delta": text} or {"answer": address, "delta": true}, see answer_delta.h), which the
// page applies to its copy. A page that keeps the list it parsed instead of the text
// says "elements": true, and a list answer (the history) is then told by whole elements
// of that list (list_delta.h).
//
// Calls are handed, in arrival order, to the one command worker, so reading or saving a
// large history never stalls the GTK loop; calls that touch GTK (the window and event
// services, and the commands whose table row says so) are run by the worker on the main
// thread.
// The reply is given on the main thread once the command has finished.
#include <glib.h>

#include <memory>
#include <optional>
#include <string>

#include "commands/setup_gate.h"
#include "core/json_write.h"
#include "shell/answer_delta.h"
#include "shell/answer_gzip.h"
#include "shell/list_delta.h"
#include "shell/main_thread.h"
#include "shell/page_address.h"
#include "shell/shell_state.h"

namespace tov {
namespace {

constexpr const char* kHandlerName = "tovarine";

// By label, not by pointer: the window record may be gone when a late message arrives.
struct BridgeTarget {
    ShellState* shell;
    std::string label;
};

// What the page receives, encoded on the worker so the main thread only hands it over.
struct Reply {
    bool ok = true;
    std::shared_ptr<const std::string> text;
    std::shared_ptr<const std::vector<std::size_t>> element_ends;  // when text is a list
    std::uint64_t number = 0;  // of a large answer the page may name as its next base
    bool delta = false;        // text is the difference from the page's base
    std::shared_ptr<const std::string> packed;  // text gzip-compressed, when it goes by address
};

// What the page said along with its call.
struct CallNote {
    std::string command;
    std::optional<std::uint64_t> base;
    bool elements = false;  // the page keeps the list, not the text
};

Reply reply_of(CommandResult result) {
    // An answer the program encoded itself (records in their declared member order, a
    // cached history) goes as it stands, without another copy.
    if (result.ok && result.json_text) return {true, std::move(result.json_text), std::move(result.element_ends)};
    auto text = std::make_shared<std::string>(
        result.value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return {result.ok, std::move(text)};
}

bool is_local_page(const std::string& url) {
    return url.starts_with(std::string(kPageOrigin) + "/");
}

// The window and event services are the shell's own: they touch windows and web views.
bool is_shell_service(std::string_view command) {
    return command.starts_with("plugin:window|") || command.starts_with("plugin:event|");
}

// Where a call runs: the shell's own services on the main thread, every other as the
// table of its service or of the program's commands says.
RunsOn call_thread(const ShellState& shell, std::string_view command) {
    if (is_shell_service(command)) return RunsOn::main_thread;
    const CallThread& thread = command.starts_with("plugin:") ? shell.hooks.service_thread : shell.hooks.program_thread;
    return thread ? thread(command) : RunsOn::worker;
}

std::optional<PageCaller> caller_of(ShellState& shell, const std::string& label) {
    ShellWindow* w = find_shell_window(shell, label);
    if (!w) return std::nullopt;
    PageCaller caller;
    caller.window_label = w->label;
    caller.webview_label = w->label;
    if (w->view)
        if (const char* uri = webkit_web_view_get_uri(w->view)) caller.page_url = uri;
    return caller;
}

// Runs on the command worker.
CommandResult answer_call(ShellState& shell, const std::optional<PageCaller>& caller, const std::optional<std::string>& text,
                          CallNote& note) {
    if (!text) return CommandResult::failure("Malformed command call");
    nlohmann::json call = nlohmann::json::parse(*text, nullptr, false);
    if (!call.is_object() || !call.contains("cmd") || !call["cmd"].is_string())
        return CommandResult::failure("Malformed command call");
    const std::string command = call["cmd"].get<std::string>();
    note.command = command;
    if (auto base = call.find("base"); base != call.end() && base->is_number_unsigned())
        note.base = base->get<std::uint64_t>();
    if (auto elements = call.find("elements"); elements != call.end() && elements->is_boolean())
        note.elements = elements->get<bool>();
    nlohmann::json args = call.contains("args") ? std::move(call["args"]) : nlohmann::json::object();
    if (args.is_null()) args = nlohmann::json::object();
    if (!caller) return command_not_found(command);
    if (!args.is_object()) return CommandResult::failure("Command " + command + " needs an object of arguments");
    if (call_thread(shell, command) == RunsOn::main_thread) {
        std::optional<CommandResult> answer =
            run_on_main(shell.app->run_parts().main_loop, [&] { return route_page_call(shell, *caller, command, args); });
        if (!answer) return CommandResult::failure("Command " + command + " was not answered: the program is ending or busy");
        return std::move(*answer);
    }
    return route_page_call(shell, *caller, command, args);
}

// Command worker: numbers a large answer and, when the page holds the one before it, puts
// the difference from that one in its place if that is much smaller.
void offer_difference(AnswerBases& bases, const std::optional<PageCaller>& caller, const CallNote& note, Reply& answer) {
    if (!caller || !answer.ok || answer.text->size() < kLargeAnswerBytes) return;
    AnswerBases::Kept& kept = bases.by_caller[caller->window_label + '\n' + note.command];
    std::shared_ptr<const std::string> whole = answer.text;
    // A page that keeps the list gets a difference by elements or the whole answer.
    if (note.base && kept.text && kept.number == *note.base) {
        std::optional<std::string> delta;
        if (!note.elements) delta = answer_delta(*kept.text, *whole);
        else if (kept.element_ends && answer.element_ends)
            delta = list_delta({*kept.text, *kept.element_ends}, {*whole, *answer.element_ends});
        if (delta) {
            answer.text = std::make_shared<const std::string>(std::move(*delta));
            answer.delta = true;
        }
    }
    kept = {bases.next_number++, std::move(whole), answer.element_ends};
    answer.number = kept.number;
}

// A numbered answer goes by address unless it is a difference small enough for the reply.
bool goes_by_address(const Reply& answer) {
    return answer.ok && answer.number != 0 && !(answer.delta && answer.text->size() < kLargeAnswerBytes);
}

// Command worker: compresses what the page will fetch, so that it crosses in fewer pieces.
void pack_for_address(Reply& answer) {
    if (!goes_by_address(answer)) return;
    if (std::optional<std::string> packed = gzip_answer(*answer.text))
        answer.packed = std::make_shared<const std::string>(std::move(*packed));
}

// Main thread: sets a property and lets go of the value.
void put_property(JSCValue* object, const char* name, JSCValue* value) {
    jsc_value_object_set_property(object, name, value);
    g_object_unref(value);
}

// Main thread: the bytes stay ours; the string is made from them without copying them first.
JSCValue* string_value(JSCContext* context, const std::shared_ptr<const std::string>& text) {
    GBytes* bytes = answer_bytes(text);
    JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
    g_bytes_unref(bytes);
    return value;
}

// Main thread: the reply's value, a JSON text or a refusal {error: JSON text}.
JSCValue* answer_text_value(JSCContext* context, const Reply& answer) {
    JSCValue* text = string_value(context, answer.text);
    if (answer.ok) return text;
    JSCValue* value = jsc_value_new_object(context, nullptr, nullptr);
    put_property(value, "error", text);
    return value;
}

// Main thread: a large answer, numbered so that the page can name it as the base of its
// next call: whole by address, or as the difference from the page's base (in the reply
// itself when that is small).
JSCValue* numbered_answer_value(ShellState& shell, JSCContext* context, const Reply& answer) {
    JSCValue* value = jsc_value_new_object(context, nullptr, nullptr);
    put_property(value, "number", jsc_value_new_number(context, static_cast<double>(answer.number)));
    if (!goes_by_address(answer)) {
        put_property(value, "delta", string_value(context, answer.text));
        return value;
    }
    const std::string address = keep_large_answer(
        shell.large_answers, answer.packed ? KeptAnswer{answer.packed, true} : KeptAnswer{answer.text, false});
    put_property(value, "answer", jsc_value_new_string(context, address.c_str()));
    if (answer.delta) put_property(value, "delta", jsc_value_new_boolean(context, TRUE));
    return value;
}

// Main thread: gives the answer to the waiting page and lets go of the message.
void give_reply(ShellState& shell, JSCValue* message, WebKitScriptMessageReply* reply, const Reply& answer) {
    JSCContext* context = jsc_value_get_context(message);
    // Every large answer that succeeded has been numbered on the worker.
    JSCValue* value = answer.ok && answer.number != 0 ? numbered_answer_value(shell, context, answer)
                                                      : answer_text_value(context, answer);
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(message);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
    auto* target = static_cast<BridgeTarget*>(data);
    std::optional<std::string> text;
    if (jsc_value_is_string(message)) {
        char* chars = jsc_value_to_string(message);
        text = chars;
        g_free(chars);
    }
    // Answered later: keep the message, whose context makes the answer's value, and the
    // reply alive until then.
    g_object_ref(message);
    webkit_script_message_reply_ref(reply);
    ShellState* shell = target->shell;
    std::optional<PageCaller> caller = caller_of(*shell, target->label);
    auto call = [shell, caller = std::move(caller), text = std::move(text), message, reply] {
        CallNote note;
        Reply answer = reply_of(answer_call(*shell, caller, text, note));
        offer_difference(shell->answer_bases, caller, note, answer);
        pack_for_address(answer);
        post_to_main([shell, message, reply, answer = std::move(answer)] { give_reply(*shell, message, reply, answer); });
    };
    // Calls made before set-up has finished wait for it, then reach the worker in order.
    auto hand_over = [shell, call = std::move(call)]() mutable { queue_command(shell->command_worker, std::move(call)); };
    if (shell->hooks.page_call_gate) run_when_set_up(*shell->hooks.page_call_gate, std::move(hand_over));
    else hand_over();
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

CommandResult route_page_call(ShellState& shell, const PageCaller& caller, std::string_view command, const nlohmann::json& args) {
    // Only the program's own pages reach anything; the views load nothing else, and
    // this holds even if the grant check were not plugged in.
    if (!is_local_page(caller.page_url)) return command_not_allowed(command);
    if (shell.hooks.check_grant)
        if (auto refused = shell.hooks.check_grant(command, caller)) return *refused;

    if (command.starts_with("plugin:")) {
        if (is_shell_service(command)) {
            ShellWindow* w = find_shell_window(shell, caller.window_label);
            if (!w) return command_not_found(command);
            if (auto r = window_service(shell, *w, command, args)) return *r;
            if (auto r = event_service(shell, *w, command, args)) return *r;
        }
        if (shell.hooks.service_command && shell.app)
            if (auto r = shell.hooks.service_command(*shell.app, command, args, caller)) return *r;
        return command_not_found(command);
    }
    if (shell.hooks.program_command && shell.app) return shell.hooks.program_command(*shell.app, command, args);
    return command_not_found(command);
}

void forget_page_answers(ShellState& shell, const std::string& label) {
    // The bases are the worker's own: it drops them, after the calls already handed over.
    queue_command(shell.command_worker, [shell = &shell, prefix = label + '\n'] {
        auto& kept = shell->answer_bases.by_caller;
        for (auto it = kept.lower_bound(prefix); it != kept.end() && it->first.starts_with(prefix);) it = kept.erase(it);
    });
}

void connect_page_bridge(ShellState& shell, ShellWindow& w, WebKitUserContentManager* content) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
    const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
    g_signal_connect_data(content, signal.c_str(), G_CALLBACK(on_message), new BridgeTarget{&shell, w.label}, free_target,
                          GConnectFlags(0));
}

}  // namespace tov
