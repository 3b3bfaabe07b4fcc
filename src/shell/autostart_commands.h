// "plugin:autostart|is_enabled", "|enable" and "|disable": the settings page's view of
// start at log-in.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/command_result.h"
#include "core/ports/autostart.h"

namespace tov {

// command is the full name ("plugin:autostart|enable"). is_enabled answers a bool,
// enable and disable null or the failure's text; any other command is not found.
CommandResult handle_autostart_command(ports::Autostart& autostart, std::string_view name,
                                       const nlohmann::json& args);

}  // namespace tov
