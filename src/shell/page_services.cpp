/*
 * Sends a page's service command to its handler by prefix, using one table that also fixes the
 * thread, so the bridge's choice of thread and the later call cannot disagree. The bridge asks for
 * the thread first; then, on that thread, the grant check runs before the handler. The handlers
 * share one set of parts, which the returned function keeps alive.
 */
#include "shell/page_services.h"

#include <array>
#include <memory>

#include "shell/autostart_commands.h"
#include "shell/command_grants.h"
#include "shell/opener_commands.h"
#include "shell/store_service.h"

namespace tov {

namespace {

struct ServiceParts {
    std::shared_ptr<StoreService> store;
    DesktopServices desktop;
};

// One row per service: the prefix of its commands, where they run, and the handler
// (nothing when the service was not assembled).
struct ServiceRow {
    std::string_view prefix;
    RunsOn runs_on;
    std::optional<CommandResult> (*call)(ServiceParts& parts, AppHandle& app, std::string_view command,
                                         const nlohmann::json& args);
};

// Each prefix ends in "|", so a service whose name merely begins like another is not caught:
// "plugin:storage|x" does not match "plugin:store|". The handler gets the command whole, prefix
// included.
const std::array<ServiceRow, 3> kServiceRows{{
    {"plugin:store|", RunsOn::worker,
     [](ServiceParts& parts, AppHandle& app, std::string_view command,
        const nlohmann::json& args) -> std::optional<CommandResult> {
         return handle_store_command(*parts.store, app.run_parts().writer, command, args, app.app_data_folder());
     }},
    {"plugin:autostart|", RunsOn::worker,
     [](ServiceParts& parts, AppHandle&, std::string_view command,
        const nlohmann::json& args) -> std::optional<CommandResult> {
         // An absent result makes route_page_call answer that the command was not found.
         if (!parts.desktop.autostart) return std::nullopt;
         return handle_autostart_command(*parts.desktop.autostart, command, args);
     }},
    // The default handler is launched through GIO on the event loop.
    {"plugin:opener|", RunsOn::main_thread,
     [](ServiceParts& parts, AppHandle&, std::string_view command,
        const nlohmann::json& args) -> std::optional<CommandResult> {
         if (!parts.desktop.url_opener) return std::nullopt;
         return handle_opener_command(*parts.desktop.url_opener, command, args);
     }},
}};

const ServiceRow* service_row(std::string_view command) {
    for (const ServiceRow& row : kServiceRows)
        if (command.starts_with(row.prefix)) return &row;
    return nullptr;
}

}  // namespace

ServiceCommand make_page_service_command(DesktopServices services) {
    // Shared, so that copies of the returned function work on the same store.
    auto parts = std::make_shared<ServiceParts>(ServiceParts{std::make_shared<StoreService>(), services});
    return [parts](AppHandle& app, std::string_view command, const nlohmann::json& args,
                   const PageCaller&) -> std::optional<CommandResult> {
        const ServiceRow* row = service_row(command);
        if (!row) return std::nullopt;
        return row->call(*parts, app, command, args);
    };
}

RunsOn page_service_thread(std::string_view command) {
    const ServiceRow* row = service_row(command);
    // An unknown prefix needs no thread of its own: the call then finds no row either and is
    // answered as not found.
    return row ? row->runs_on : RunsOn::worker;
}

GrantCheck make_page_grant_check() {
    return [](std::string_view command, const PageCaller& caller) -> std::optional<CommandResult> {
        // The result reads in reverse: nothing lets the call go on, while a value is the refusal
        // the page receives instead.
        if (Outcome allowed = check_page_command(caller.window_label, caller.page_url, command); allowed.failed())
            return CommandResult::failure(allowed.error());
        return std::nullopt;
    };
}

}  // namespace tov
