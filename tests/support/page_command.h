// A page command called as the shell calls it: a name that is no command of the program
// is answered with the not-found text the shell gives.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "commands/command_args.h"
#include "commands/dispatch_command.h"

namespace tov::testing {

inline CommandResult dispatch_command(AppHandle& app, std::string_view name, const nlohmann::json& args) {
    std::optional<CommandResult> answer = try_dispatch_command(app, name, args);
    if (!answer) return CommandResult::failure(command_not_found_text(name));
    return std::move(*answer);
}

}  // namespace tov::testing
