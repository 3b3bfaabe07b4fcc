#include "app/setup_app.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <thread>

#include "app/end_program.h"
#include "commands/global_shortcut.h"
#include "core/app_settings_file.h"
#include "core/autostart_renewal.h"
#include "core/backup_config_file.h"
#include "core/clipboard_watcher.h"
#include "core/data_folder_prep.h"
#include "core/excluded_apps.h"
#include "core/history_file.h"
#include "core/named_thread.h"
#include "core/ports/autostart.h"
#include "core/quick_slots_file.h"
#include "core/settings_ops.h"
#include "core/state_file.h"
#include "mcp/mcp_hidden.h"
#include "mcp/mcp_init.h"
#include "mcp/mcp_server.h"

namespace tov {
namespace {

void load_saved_state(AppHandle& app, SharedState& shared) {
    // Nobody else contends for the lock yet: the watcher and the server start later,
    // and page calls wait until set-up has finished.
    std::lock_guard<std::mutex> lock(shared.mutex);
    AppState& state = shared.state;
    state.history.replace(load_history(app));
    state.excluded_apps = load_excluded_apps(app, &state.excluded_apps_unreadable);
    state.quick_slots = load_quick_slots(app);
    BackupConfig backup = load_backup_config(app);
    state.interval_hours = backup.interval_hours;
    state.last_backup_at = backup.last_backup_at;
    std::uint64_t largest = 0;
    for (const ClipItem& item : state.history.items()) largest = std::max(largest, item.id);
    state.next_id = state.history.items().empty() ? 0 : largest + 1;
    AppSettingsData settings = load_app_settings(app);
    if (settings.max_history) state.max_history = clamp_history_limit(*settings.max_history);
    if (settings.current_shortcut) state.current_shortcut = *settings.current_shortcut;
}

ports::TrayIconSpec tray_spec(const SetupExtras& extras) {
    ports::TrayIconSpec spec;
    spec.tooltip = "Tovarine";
    spec.image = extras.tray_image;
    spec.menu = {{"show", "Show"}, {"settings", "Settings"}, {"quit", "Quit"}};
    return spec;
}

void start_watcher_thread(AppHandle& app) {
    WatcherStop& stop = app.run_parts().watcher;
    // A hidden entry copied again stays hidden from MCP clients under its new id.
    WatcherMemory memory;
    memory.on_recopy = mcp_hidden_recopy_hook(app);
    start_named_thread("tov-watcher", [&app, &stop, memory = std::move(memory)]() mutable {
        watch_clipboard(app, stop, std::move(memory));
    }).detach();
}

}  // namespace

void ensure_autostart_once(AppHandle& app) {
    std::optional<std::filesystem::path> folder = app_data_folder(app);
    if (!folder) return;
    const std::filesystem::path marker = *folder / kAutostartMarker;
    std::error_code ec;
    std::filesystem::file_status st = std::filesystem::status(marker, ec);
    if (!ec && std::filesystem::exists(st)) return;  // its metadata can be read: not the first run
    static_cast<void>(app.autostart().enable());
    static_cast<void>(write_state_file(app.run_parts().writer, marker, "1"));
}

Outcome setup_app(AppHandle& app, const SetupExtras& extras) {
    SharedState& shared = managed_state_or_die(app);
    // A folder that cannot be written is left exactly as it is.
    if (auto folder = app_data_folder(app))
        if (check_data_folder_writable(app.run_parts().writer, *folder))
            prepare_data_folder(app.run_parts().writer, *folder);
    load_saved_state(app, shared);
    if (extras.state_loaded) extras.state_loaded(app);

    ensure_autostart_once(app);
    renew_autostart_entry(app.autostart());

    std::string shortcut;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shortcut = shared.state.current_shortcut;
    }
    // A stored shortcut that cannot be parsed or grabbed leaves none; set-up goes on, and
    // the user is told why the keys do nothing.
    if (Outcome registered = register_shortcut(app, shortcut); registered.failed()) {
        std::fprintf(stderr, "tovarine: %s, so the global shortcut does nothing; choose another one in the settings\n",
                     registered.error().c_str());
        std::fflush(stderr);
    }

    init_mcp(app, shared);
    bool start_server = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        start_server = shared.state.mcp_config.enabled && shared.state.mcp_config.auto_start;
    }
    if (start_server) start_mcp_server(app, shared);

    std::function<void(int)> exit_program = extras.exit_program;
    AppHandle* handle = &app;  // lives as long as the program
    Outcome tray_built = app.tray().build(
        tray_spec(extras),
        [handle, exit_program](const std::string& item_id) { handle_tray_menu_event(*handle, item_id, exit_program); },
        [handle](const ports::TrayIconEvent& event) { handle_tray_icon_event(*handle, event); });
    if (tray_built.failed()) {
        // The start ends here: the server must not be left serving under the exit.
        stop_mcp_server_and_wait(app, std::chrono::seconds(2));
        return tray_built;
    }

    if (extras.start_watcher) extras.start_watcher(app);
    else start_watcher_thread(app);
    return Outcome::success();
}

}  // namespace tov
