// Reading one page argument from the call's payload, and the texts of the command
// layer's own refusals.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "commands/command_row.h"

namespace tov {

// The member's value converted to the kind, or the reason it was refused.
struct ArgReadResult {
    bool ok = false;
    ArgValue value;
    std::string reason;
};

// Reads payload[key] for command. A binary payload, a payload that is not an object
// and a missing member are refused with reasons naming the command and the key; a
// value of the wrong kind with the reader's reason naming what came and what was
// expected.
ArgReadResult read_command_arg(std::string_view command, const ArgSpec& spec, const nlohmann::json& payload);

// Converts one JSON value to the kind, or answers the refusal reason.
ArgReadResult convert_arg_value(ArgKind kind, const nlohmann::json& value);

// The argument error: the key, then the command, then the reason.
std::string argument_error_text(std::string_view key, std::string_view command, std::string_view reason);
// The rejection when a command needs the state and none is managed.
std::string state_not_managed_text(std::string_view command);
// The rejection of a name that is no command of the program.
std::string command_not_found_text(std::string_view command);

}  // namespace tov
