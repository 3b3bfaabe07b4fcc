// What the shell calls for the pages' command calls: the grant check, the shell's
// services and the program's command dispatcher. Whoever assembles the program fills
// these in; tests plug in their own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_row.h"
#include "commands/setup_gate.h"
#include "core/app_handle.h"
#include "core/command_result.h"

namespace tov {

// Who makes a page call.
struct PageCaller {
    std::string window_label;
    std::string webview_label;
    std::string page_url;  // the address of the calling page
};

// Answers the refusal when the caller may not make the call, nothing when it may.
using GrantCheck = std::function<std::optional<CommandResult>(std::string_view command, const PageCaller& caller)>;

// A shell service command other than the window and event services ("plugin:store|get");
// answers nothing when no service knows the name.
using ServiceCommand = std::function<std::optional<CommandResult>(
    AppHandle& app, std::string_view command, const nlohmann::json& args, const PageCaller& caller)>;

// One of the program's own commands.
using ProgramCommand =
    std::function<CommandResult(AppHandle& app, std::string_view command, const nlohmann::json& args)>;

// Where the call of that name runs: on the command worker, or on the main thread.
using CallThread = std::function<RunsOn(std::string_view command)>;

// A hook left empty gets the shell's default: the program's command grants, the store,
// start-entry and opener services with the threads they run on, and the threads of the
// program's command table. Without a program command every own command is unknown.
struct ShellHooks {
    GrantCheck check_grant;
    ServiceCommand service_command;
    CallThread service_thread;
    ProgramCommand program_command;
    CallThread program_thread;
    // When set, page calls wait in it until the program opens it (after set-up).
    SetupGate* page_call_gate = nullptr;
};

// The refusal texts of the shell.
CommandResult command_not_allowed(std::string_view command);
CommandResult command_not_found(std::string_view command);

}  // namespace tov
