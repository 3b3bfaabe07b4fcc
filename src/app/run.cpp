// The threads of the program, what runs on each, the locks it may take and how it ends.
//
// - GTK main thread: the event loop, windows and web views, the tray, the page bridge's
//   replies, event delivery, set-up. Takes the state lock only for short sections and
//   waits for other threads only bounded (set-up stopping a server it started, the
//   ending). Ends when Quit stops the loop; the ending below then runs on it.
// - Command worker (shell/command_worker): the pages' command calls, one at a time.
//   Takes the state lock, saves after letting it go, and reaches GTK through
//   run_on_main. Lives for the whole process.
// - Clipboard watcher (core/clipboard_watcher): waits for clipboard changes, records
//   them under the state lock and saves after it. Ends on request_watcher_stop of the
//   stop that the runtime made in run() owns.
// - MCP server (mcp/mcp_server), one object with its own thread (binds, waits for the
//   stop, then ends the rest in order), libmicrohttpd's thread and
//   the deadline clock (mcp/loopback_http_server), eight workers and the approval queue's clock. A request
//   takes the state lock or the approval queue's lock, never both; a call that waits for
//   the user is parked in the queue and holds no worker and no lock. The servers are kept
//   in the runtime under a lock of their own, never taken with the state lock. Stopped by
//   stop_mcp_server; the next server's thread, or the ending, joins it.
// - State files (core/state_file): a large file's old content is unlinked on a short
//   thread of its own, which the writer counts; the ending waits for it with the writes.
// - Desktop services' own threads: the hot-key listener and release poll (the shortcut
//   handler runs there), the X11 clipboard's selection server (also what applications
//   hand over to CLIPBOARD_MANAGER as they end) or the Wayland clipboard's event thread
//   (compositor events, serving what the program put up) with its keeper (connects again
//   when the compositor closed the connection), the paste keystrokes, the single-instance
//   listener, the late ask of a portal front end that did not answer at start (ends when
//   it answers or after a few minutes), and on wlroots compositors the event threads of the
//   virtual keyboard's and of the toplevel list's connections (a paste waits for its
//   keys there, bounded). They reach GTK through post_to_main or run_on_main.
// - At start only: the application context is built on a thread with a large stack,
//   joined before the loop runs; once the saved state is loaded, a short thread makes
//   the history's answer for the page (under the state lock only to copy the entries).
//
// Lock order: the state lock, then a state file's write lock.
// No thread holds the state lock while it waits for the main thread, and a wait for
// the main thread is bounded (run_on_main gives up when the loop ended or hangs).
// Quit (and SIGTERM, SIGINT, SIGHUP): the watcher and the MCP server are asked to stop and waited for (bounded),
// queued saves are written (bounded), the clipboard is handed over, and the process
// ends without joining threads that did not end in time (app/end_program, in that order).
// What these threads share beside the state (the writer, the watcher's stop, the MCP
// servers, the main loop's marks) is the runtime (core/runtime.h) made at the top of run().
#include "app/run.h"

#include <glib-unix.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/end_program.h"
#include "app/session_choice.h"
#include "app/setup_app.h"
#include "app/single_instance.h"
#include "commands/dispatch_command.h"
#include "commands/global_shortcut.h"
#include "commands/setup_gate.h"
#include "commands/window_handling.h"
#include "core/file_modes.h"
#include "core/history_ops.h"
#include "core/allocator_tuning.h"
#include "core/app_paths.h"
#include "core/runtime.h"
#include "core/window_labels.h"
#include "context/app_context.h"
#include "context/generated_pages.h"
#include "platform/gio/gio_url_opener.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_tray.h"
#include "platform/portal/portal_hot_keys.h"
#include "platform/portal/portal_key_sender.h"
#include "platform/portal/portal_offer.h"
#include "platform/portal/portal_or_x11_hot_keys.h"
#include "platform/wayland/clipboard_with_xwayland.h"
#include "platform/wayland/foreign_toplevels.h"
#include "platform/wayland/virtual_keyboard_paste.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/wayland/wayland_foreground_app.h"
#include "platform/wayland/wayland_globals.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_clipboard_handover.h"
#include "platform/x11/x11_foreground_app.h"
#include "platform/x11/x11_hot_keys.h"
#include "platform/x11/x11_key_sender.h"
#include "platform/x11/x11_paste_target.h"
#include "platform/gio/xdg_autostart.h"
#include "shell/main_thread.h"
#include "shell/shell_run.h"
#include "shell/web_engine_environment.h"

namespace tov {
namespace {

std::optional<ports::TrayImage> tray_image_of(const AppContext& context) {
    if (!context.default_window_icon) return std::nullopt;
    const RgbaIcon& icon = *context.default_window_icon;
    return ports::TrayImage{icon.width, icon.height, icon.rgba};
}

// The handle of the running shell, known once set-up has run; a later start that
// came before then has the window shown right after set-up.
struct RunningShell {
    std::atomic<AppHandle*> app{nullptr};
    std::atomic<bool> show_pending{false};
    std::mutex trigger_mutex;
    std::string told_trigger;  // guarded by trigger_mutex: what the desktop bound, as said last
};

void show_history_window_now(RunningShell& shell) {
    AppHandle* app = shell.app.load();
    if (!app || !app->has_window(kMainWindow)) return;
    app->show_window(kMainWindow);
    app->focus_window(kMainWindow);
}

// A later start toggles the history window as the shortcut does, so that a shortcut
// bound in the desktop's own settings to the command works like the built-in one.
void toggle_history_window_now(RunningShell& shell) {
    AppHandle* app = shell.app.load();
    if (!app) {
        shell.show_pending = true;
        return;
    }
    toggle_main_window(*app);
}

// Only one instance uses a data folder; a later start toggles the first one's
// window and ends here, before anything is read or written.
void claim_data_folder_or_end(RunningShell& shell) {
    std::optional<std::filesystem::path> folder = xdg_app_data_folder();
    if (!folder) return;
    InstanceStart start =
        claim_data_folder(*folder, [&shell] { post_to_main([&shell] { toggle_history_window_now(shell); }); });
    if (start.claim == InstanceClaim::first) return;
    std::fprintf(stderr, "tovarine: %s\n", start.message.c_str());
    std::fflush(nullptr);
    std::_Exit(start.claim == InstanceClaim::handed_over ? 0 : 1);
}

// Log-out, `systemctl --user stop`, `kill` and Ctrl+C end the program the way Quit does:
// the loop stops and the ending below runs. The signals are taken by the loop, not by a
// handler that could interrupt a write.
void end_like_quit_on_signals() {
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal_number,
            [](gpointer) -> gboolean {
                quit_shell(0);
                return G_SOURCE_CONTINUE;
            },
            nullptr);
}

// Decides which implementation serves each desktop service in this session. A session
// without an X display cannot run the program: it says why and ends. Where the
// compositor offers the data-control protocol, its clipboard is connected here.
SessionChoice choose_session_or_end(std::unique_ptr<platform::WaylandClipboard>& wayland_clipboard) {
    const SessionEnvironment env = read_session_environment();
    SessionChoice choice = choose_session(env, PortalOffer{});
    if (std::optional<std::string> refusal = session_refusal(choice)) {
        std::fprintf(stderr, "tovarine: %s\n", refusal->c_str());
        std::fflush(nullptr);
        std::_Exit(1);
    }
    // Only a Wayland session needs the portals: there X11 reaches X11 windows alone.
    if (choice.kind == SessionKind::wayland) {
        PortalOffer offer;
        const platform::PortalProbe shortcuts = platform::probe_portal(platform::kGlobalShortcutsPortal);
        offer.global_shortcuts = shortcuts == platform::PortalProbe::offered;
        offer.global_shortcuts_pending = shortcuts == platform::PortalProbe::silent;
        // A front end still starting would hold the start for another wait: its paste is
        // not asked for then.
        offer.remote_desktop = shortcuts != platform::PortalProbe::silent &&
                               platform::probe_portal(platform::kRemoteDesktopPortal) == platform::PortalProbe::offered;
        CompositorOffer compositor;
        wayland_clipboard = platform::connect_wayland_clipboard();
        if (wayland_clipboard) compositor.data_control = wayland_clipboard->protocol();
        // XWayland tells of each new owner of its clipboard (XFixes) wherever it runs.
        compositor.xwayland_clipboard = wayland_clipboard && platform::X11Clipboard().announces_every_change();
        for (const std::string& name : platform::wayland_global_interfaces()) {
            if (name == "zwp_virtual_keyboard_manager_v1") compositor.virtual_keyboard = true;
            if (name == "zwlr_foreign_toplevel_manager_v1") compositor.foreign_toplevels = true;
        }
        choice = choose_session(env, offer, compositor);
    }
    return choice;
}

// Says what the desktop really bound, in its own words, when that changes: it may
// differ from the shortcut the settings asked for, which then show it. A settings page
// that loads before the set-up ends reads it itself.
void tell_bound_trigger(RunningShell& shell, const std::string& trigger) {
    {
        std::lock_guard<std::mutex> lock(shell.trigger_mutex);
        if (trigger != shell.told_trigger)
            std::fprintf(stderr, "tovarine: the desktop bound the shortcut of the history window to %s\n",
                         trigger.c_str());
        shell.told_trigger = trigger;
    }
    if (AppHandle* app = shell.app.load()) app->emit_event(kDesktopTriggerEvent, nullptr);
}

// The portal's shortcut service, telling the X11 grab beside it when the desktop bound it.
std::unique_ptr<ports::HotKeys> make_portal_shortcut(platform::PortalOrX11HotKeys& keys, RunningShell& shell) {
    // The desktop files the shortcut under the package's desktop entry id.
    return platform::make_portal_hot_keys(
        kAppIdentifier,
        [&keys, &shell](const std::string& trigger) {
            keys.portal_bound(trigger);
            tell_bound_trigger(shell, trigger);
        },
        [&keys](const std::string& reason) {
            std::fprintf(stderr, "tovarine: %s%s\n", reason.c_str(),
                         keys.x11_grab_held()
                             ? "; the shortcut works while an X11 window has the focus"
                             : ", so the global shortcut does nothing; choose another one in the settings");
        });
}

std::unique_ptr<ports::HotKeys> make_hot_keys(const SessionChoice& session, RunningShell& shell) {
    if (session.kind == SessionKind::x11) return platform::make_x11_hot_keys();
    auto keys = std::make_unique<platform::PortalOrX11HotKeys>(platform::make_x11_hot_keys());
    if (session.shortcut_through_portal) keys->attach_portal(make_portal_shortcut(*keys, shell));
    if (session.shortcut_portal_pending) {
        platform::PortalOrX11HotKeys* late = keys.get();  // lives as long as the program
        platform::when_portal_answers(platform::kGlobalShortcutsPortal, [late, &shell] {
            std::fprintf(stderr, "tovarine: the desktop portal answered after the start: the shortcut goes through "
                                 "it now (and through an X11 grab for X11 windows until the desktop confirms its "
                                 "binding)\n");
            late->attach_portal(make_portal_shortcut(*late, shell));
        });
    }
    return keys;
}

// A paste that could not reach a Wayland application says why and what comes next; the
// text is on the clipboard all the same.
void tell_paste_failure(const std::string& reason, const std::string& advice) {
    std::fprintf(stderr,
                 "tovarine: the entry is on the clipboard, but it could not be pasted into the Wayland "
                 "application (%s); press Ctrl+V there.%s%s\n",
                 reason.c_str(), advice.empty() ? "" : " ", advice.c_str());
}

// The first paste the compositor did not take says why; the text is on the clipboard.
void tell_virtual_keyboard_failure(const std::string& reason) {
    std::fprintf(stderr,
                 "tovarine: the entry is on the clipboard, but it could not be pasted into the Wayland "
                 "application (%s); press its paste key there (Ctrl+V, in a terminal Ctrl+Shift+V)\n",
                 reason.c_str());
}

// The compositor's list of windows, where it has one: the focused application for the
// excluded names, and the focused terminal for its paste key. Nothing elsewhere.
platform::ForeignToplevels* foreign_toplevels(const SessionChoice& session) {
    if (!session.focused_app_through_toplevels) return nullptr;
    static platform::ForeignToplevels toplevels;
    return &toplevels;
}

// The keystrokes let go of the program's own grab while they are typed.
std::unique_ptr<ports::KeySender> make_key_sender(const SessionChoice& session, StateFileWriter& writer,
                                                  ports::HotKeys& hot_keys) {
    static platform::X11KeySender x11_keys(&hot_keys);
    if (session.paste_through_virtual_keyboard) {
        platform::VirtualKeyboardPasteSetup setup;
        setup.x11 = &x11_keys;
        setup.x11_target = platform::x11_window_has_focus;
        if (platform::ForeignToplevels* toplevels = foreign_toplevels(session))
            setup.focused_app_id = [toplevels] { return toplevels->activated_app_id_now(); };
        setup.own_shortcut = &hot_keys;
        setup.on_first_failure = tell_virtual_keyboard_failure;
        return platform::make_virtual_keyboard_key_sender(std::move(setup));
    }
    if (session.kind != SessionKind::wayland) return std::make_unique<platform::X11KeySender>(&hot_keys);
    platform::PortalPasteSetup setup;
    setup.remote_desktop = session.paste_through_portal;
    setup.x11 = &x11_keys;
    setup.x11_target = platform::x11_window_has_focus;
    setup.key_codes = []() -> std::optional<std::pair<int, int>> {
        std::optional<platform::PasteKeyCodes> codes = platform::paste_key_codes();
        if (!codes) return std::nullopt;
        return std::pair{codes->control, codes->v};
    };
    if (std::optional<std::filesystem::path> folder = xdg_app_data_folder()) {
        setup.token_file = *folder / "remote_desktop_token";
        setup.writer = &writer;
    }
    setup.on_failure = tell_paste_failure;
    return platform::make_portal_key_sender(std::move(setup));
}

std::unique_ptr<ports::ForegroundApp> make_foreground_app(const SessionChoice& session) {
    static platform::X11ForegroundApp x11_app;
    if (!session.focused_app_through_sway && !session.focused_app_through_toplevels)
        return std::make_unique<platform::X11ForegroundApp>();
    platform::WaylandForegroundSetup setup;
    setup.x11 = &x11_app;
    if (session.focused_app_through_sway) setup.sway_socket = read_session_environment().sway_socket;
    setup.toplevels = foreign_toplevels(session);
    return platform::make_wayland_foreground_app(std::move(setup));
}

}  // namespace

void run() {
    // First, while this is the only thread.
    set_web_engine_environment();
    narrow_umask();
    // What runs beside the shell lives here until the process ends (run never returns):
    // the runtime holds the file writer, the watcher's stop and what the MCP server
    // keeps between servers; set-up starts the server and the watcher, end_program
    // stops them in order.
    RunningShell shell;
    Runtime runtime;
    // The compositor's clipboard, where the session uses it.
    std::unique_ptr<platform::WaylandClipboard> wayland_clipboard;
    const SessionChoice session = choose_session_or_end(wayland_clipboard);
    claim_data_folder_or_end(shell);
    end_like_quit_on_signals();
    // A file size limit (ulimit -f) makes a save fail like a full disk, instead of
    // ending the program with the change unsaved.
    std::signal(SIGXFSZ, SIG_IGN);
    std::fprintf(stderr, "tovarine: %s\n", describe_session_choice(session).c_str());
    platform::hold_gtk_to_x11();
    tune_allocator_for_large_history();

    // The desktop services, in the order the shell offers them: links, clipboard, the
    // global shortcut (nothing registered yet), then start at log-in. The pages' store
    // lives in the service hook. They live for the whole process.
    static std::unique_ptr<ports::UrlOpener> opener = platform::make_gio_url_opener();
    static platform::X11Clipboard x11_clipboard;
    ports::Clipboard* clipboard = wayland_clipboard ? static_cast<ports::Clipboard*>(wayland_clipboard.get())
                                                    : &x11_clipboard;
    // The compositor passes an X11 copy on to its own clipboard only while an X11 window
    // has the focus: XWayland's clipboard is watched beside it.
    static std::unique_ptr<platform::ClipboardWithXWayland> both_clipboards;
    if (wayland_clipboard && session.clipboard_also_xwayland) {
        both_clipboards = std::make_unique<platform::ClipboardWithXWayland>(
            *wayland_clipboard, x11_clipboard, [] { return x11_clipboard.held_by_x11_application(); });
        clipboard = both_clipboards.get();
    }
    // Where no other program keeps what applications hand over as they end, we do: a
    // copy from a program that ends at once stays on the clipboard and in the history.
    if (!wayland_clipboard) static_cast<void>(x11_clipboard.take_clipboard_manager());
    static std::unique_ptr<ports::HotKeys> hot_keys = make_hot_keys(session, shell);
    static std::unique_ptr<ports::Autostart> autostart =
        platform::make_xdg_autostart(runtime.writer, platform::xdg_autostart_folder(),
                                     platform::running_program_path());
    static std::unique_ptr<ports::KeySender> key_sender = make_key_sender(session, runtime.writer, *hot_keys);
    static std::unique_ptr<ports::ForegroundApp> foreground_app = make_foreground_app(session);
    static std::unique_ptr<ports::Tray> tray = platform::make_gtk_tray(runtime.writer);
    static SetupGate page_call_gate;

    DesktopServices services;
    services.url_opener = opener.get();
    services.clipboard = clipboard;
    services.hot_keys = hot_keys.get();
    services.autostart = autostart.get();
    services.key_sender = key_sender.get();
    services.foreground_app = foreground_app.get();
    services.tray = tray.get();

    // The grant check and the page services are the shell's own.
    ShellHooks hooks;
    hooks.program_command = [](AppHandle& app, std::string_view name, const nlohmann::json& args) {
        std::optional<CommandResult> answer = try_dispatch_command(app, name, args);
        return answer ? std::move(*answer) : command_not_found(name);
    };
    hooks.page_call_gate = &page_call_gate;

    ShellStart start;
    start.context = build_context_on_own_thread(generated_page_files());
    start.services = services;
    start.runtime = &runtime;
    start.hooks = std::move(hooks);
    SetupExtras extras;
    extras.tray_image = tray_image_of(start.context);
    extras.exit_program = [](int code) { quit_shell(code); };
    // The page's first read of the history comes once its web process has started: the
    // answer is made meanwhile, so that a long history does not keep the first show
    // waiting for it. The state lives as long as the program.
    extras.state_loaded = [](AppHandle& app) {
        std::thread([&app] {
            pthread_setname_np(pthread_self(), "tov-answer");
            get_history_answer(managed_state_or_die(app));
        }).detach();
    };
    start.setup = [extras, &shell](AppHandle& app) -> Outcome {
        Outcome set_up = setup_app(app, extras);
        // Page calls kept while set-up ran are answered now, in their order.
        if (set_up.ok()) open_setup_gate(page_call_gate);
        shell.app = &app;
        if (set_up.ok() && shell.show_pending.exchange(false)) show_history_window_now(shell);
        return set_up;
    };

    int code = run_shell(std::move(start));
    if (AppHandle* app = shell.app.load()) {
        // A Wayland compositor keeps no clipboard of its own: what the program put there
        // goes with it, as with any Wayland client.
        const bool on_wayland_clipboard = wayland_clipboard != nullptr;
        end_program(*app, [on_wayland_clipboard] {
            if (on_wayland_clipboard) return;
            static_cast<void>(platform::hand_clipboard_to_manager(x11_clipboard.serving_window(),
                                                                  std::chrono::seconds(1)));
        });
    }
    // Threads that did not end in time are not joined: end the process without
    // running destructors under them.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tov
