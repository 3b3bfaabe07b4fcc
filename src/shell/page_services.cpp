#include "shell/page_services.h"

#include <memory>

#include "shell/autostart_commands.h"
#include "shell/command_grants.h"
#include "shell/opener_commands.h"
#include "shell/store_service.h"

namespace tov {

ServiceCommand make_page_service_command(DesktopServices services) {
    auto store = std::make_shared<StoreService>();
    return [store, services](AppHandle& app, std::string_view command, const nlohmann::json& args,
                             const PageCaller&) -> std::optional<CommandResult> {
        if (command.starts_with("plugin:store|")) return handle_store_command(*store, command, args, app.app_data_folder());
        if (command.starts_with("plugin:autostart|") && services.autostart)
            return handle_autostart_command(*services.autostart, command, args);
        if (command.starts_with("plugin:opener|") && services.url_opener)
            return handle_opener_command(*services.url_opener, command, args);
        return std::nullopt;
    };
}

GrantCheck make_page_grant_check() {
    return [](std::string_view command, const PageCaller& caller) -> std::optional<CommandResult> {
        if (Outcome allowed = check_page_command(caller.window_label, caller.page_url, command); allowed.failed())
            return CommandResult::failure(allowed.error());
        return std::nullopt;
    };
}

}  // namespace tov
