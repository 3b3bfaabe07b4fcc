// The page command dispatcher: matches the name exactly, reads the row's arguments,
// obtains the managed state where the body needs it, calls the body and answers.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_row.h"
#include "core/app_handle.h"
#include "core/command_result.h"

namespace tov {

// The row of this exact name (byte for byte, letter case included), or null.
const CommandRow* find_command_row(std::string_view name);

// The thread the command of this name runs on; the worker for a name that is no command.
RunsOn command_thread(std::string_view name);

// Nothing when the name is no command of the program (the shell then answers its
// own not-found error); otherwise the one answer of the call.
std::optional<CommandResult> try_dispatch_command(AppHandle& app, std::string_view name, const nlohmann::json& args);

}  // namespace tov
