/*
 * Turns the pages' autostart calls into calls on the Autostart port: an error the port returns
 * becomes a failure with its text, and no error becomes a success without a value.
 */
#include "shell/autostart_commands.h"

#include "commands/command_args.h"

namespace tov {

CommandResult handle_autostart_command(ports::Autostart& autostart, std::string_view name,
                                       const nlohmann::json& /*args: none of these takes any*/) {
    constexpr std::string_view prefix = "plugin:autostart|";
    // A name without the prefix leaves an empty command, which matches no case below and ends as
    // not found.
    std::string_view command = name.starts_with(prefix) ? name.substr(prefix.size()) : std::string_view();
    if (command == "is_enabled") return CommandResult::success(autostart.is_enabled());
    if (command == "enable" || command == "disable") {
        auto error = command == "enable" ? autostart.enable() : autostart.disable();
        if (error) return CommandResult::failure(*error);
        return CommandResult::success();
    }
    return CommandResult::failure(command_not_found_text(name));
}

}  // namespace tov
