#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/page_services.h"
#include "app/setup_app.h"
#include "commands/dispatch_command.h"
#include "commands/setup_gate.h"
#include "core/allocator_tuning.h"
#include "context/app_context.h"
#include "context/generated_pages.h"
#include "platform/gio_url_opener.h"
#include "platform/gtk_tray.h"
#include "platform/x11_clipboard.h"
#include "platform/x11_foreground_app.h"
#include "platform/x11_hot_keys.h"
#include "platform/x11_key_sender.h"
#include "platform/xdg_autostart.h"
#include "shell/shell_run.h"

namespace tov {
namespace {

std::optional<platform::TrayImage> tray_image_of(const AppContext& context) {
    if (!context.default_window_icon) return std::nullopt;
    const RgbaIcon& icon = *context.default_window_icon;
    return platform::TrayImage{icon.width, icon.height, icon.rgba};
}

}  // namespace

void run() {
    tune_allocator_for_large_history();

    // The desktop services, in the order the shell offers them: links, clipboard, the
    // global shortcut (nothing registered yet), then start at log-in. The pages' store
    // lives in the service hook. They live for the whole process.
    static std::unique_ptr<platform::UrlOpener> opener = platform::make_gio_url_opener();
    static platform::X11Clipboard clipboard;
    static std::unique_ptr<platform::HotKeys> hot_keys = platform::make_x11_hot_keys();
    static std::unique_ptr<platform::Autostart> autostart =
        platform::make_xdg_autostart(platform::xdg_autostart_folder(), platform::running_program_path());
    static platform::X11KeySender key_sender;
    static platform::X11ForegroundApp foreground_app;
    static std::unique_ptr<platform::Tray> tray = platform::make_gtk_tray();
    static SetupGate page_call_gate;

    DesktopServices services;
    services.url_opener = opener.get();
    services.clipboard = &clipboard;
    services.hot_keys = hot_keys.get();
    services.autostart = autostart.get();
    services.key_sender = &key_sender;
    services.foreground_app = &foreground_app;
    services.tray = tray.get();

    ShellHooks hooks;
    hooks.check_grant = make_page_grant_check();
    hooks.service_command = make_page_service_command();
    hooks.program_command = [](AppHandle& app, std::string_view name, const nlohmann::json& args) {
        std::optional<CommandResult> answer = try_dispatch_command(app, name, args);
        return answer ? std::move(*answer) : command_not_found(name);
    };
    hooks.page_call_gate = &page_call_gate;

    ShellStart start;
    start.context = build_context_on_own_thread(generated_page_files());
    start.services = services;
    start.hooks = std::move(hooks);
    SetupExtras extras;
    extras.tray_image = tray_image_of(start.context);
    extras.exit_program = [](int code) { quit_shell(code); };
    start.setup = [extras](AppHandle& app) -> std::optional<std::string> {
        std::optional<std::string> error = setup_app(app, extras);
        // Page calls kept while set-up ran are answered now, in their order.
        if (!error) open_setup_gate(page_call_gate);
        return error;
    };

    int code = run_shell(std::move(start));
    // The watcher and server threads are never joined: end the process without
    // running destructors under them.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tov
