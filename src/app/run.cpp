// Every thread of the program. Each is started by start_named_thread (core/named_thread)
// under the name given first here, which `top -H` and `ps -L` show. For each: who owns
// it, what it waits on, the locks it takes, and how it ends. A new thread is added here.
//
// The program's own
// - GTK main thread (the process's name): run() below. Waits on the GLib loop: X events,
//   D-Bus, timers, work posted by other threads. Runs windows and web views, the tray,
//   the page bridge's replies, event delivery, set-up. Takes the state lock only for
//   short sections, the set-up gate's and the page store's locks; waits for other threads
//   only bounded (set-up stopping a server it started, the ending). Ends when Quit (or
//   SIGTERM, SIGINT, SIGHUP) stops the loop; the ending below then runs on it.
// - tov-context (context/app_context): builds the application context on an 8 MiB stack,
//   before the loop; no locks; joined at once.
// - tov-answer: makes the history's first answer for the page once set-up has loaded
//   the saved state; the state lock only to copy the entries and to keep the answer.
//   Held by StartedProgram below, joined at the end of run().
// - tov-commands (shell/command_worker): the pages' command calls, one at a time, from
//   its queue. Takes the state lock and saves after letting it go; reaches GTK through
//   run_on_main. Started by the first call and detached: it lives as long as the process,
//   which ends with _Exit while it waits; the ending waits for the saves it queued.
// - tov-watcher (core/clipboard_watcher, started by app/setup_app): waits for the
//   clipboard's change notice (or the pass interval), records under the state lock and
//   saves after it. Detached: the ending waits for it bounded through the run parts'
//   WatcherStop (a std::thread cannot be joined with a limit), so a pass stuck on an
//   owner that does not answer cannot hold Quit.
// - tov-pictures (core/picture_capture): converts the pictures the watcher queued and
//   stores them; waits on its queue; its own lock, the state lock after it (not within).
//   Owned by the watcher's memory, whose end joins it.
// - tov-quiet (core/quiet_timer, held by core/allocator_tuning): gives the allocator's
//   free pages back once writes and commands have been quiet for 2 s; waits for its due
//   time; its own lock. Started by the first note, never ended: the timer lives as long
//   as the process.
// - tov-unlink (core/state_file): unlinks a large file's old content, one per such
//   write; the writer's lock to count down. Detached: the writer counts them, and the
//   ending waits for the count with the writes (bounded), as the writer's destructor does.
// - tov-paste (core/clipboard_write): one per paste, sends the paste keystroke through
//   the key sender (the X11 grab's registration lock is held while the keys are typed;
//   on Wayland it waits for the virtual keyboard's or the portal's thread, bounded). Detached: it holds the
//   process's key sender and a share of the paste count; nothing waits for it, and a
//   paste cut off by the end leaves the entry on the clipboard all the same.
//
// The MCP server (mcp/mcp_server), one set per server started; a request takes the
// state lock or the approval queue's lock, never both; a call that waits for the user
// is parked in the queue and holds no worker and no lock.
// - tov-mcp: binds, waits for its stop, then ends the approval queue, the workers, the
//   listener and the queue's clock in that order; joins the servers stopped before it.
//   Its server's lock. Stopped by stop_mcp_server; joined by the next server's thread or
//   by the ending (bounded wait, then join). It holds its server: when it lets go of the
//   last handle itself, the server's destructor detaches it, as it is ending then.
// - libmicrohttpd's own thread (the library's, unnamed): accepts and serves the
//   connections; our callbacks there take the listener's lock and hand requests to the
//   workers. Ended and joined by stop_listening.
// - tov-http-clock (mcp/loopback_http_server): closes connections past their deadlines;
//   waits until the next deadline; the listener's lock. Joined by stop_listening.
// - tov-mcp-work, eight (core/worker_pool): make the answers; wait on their queue; the
//   state lock or the queue's. end_workers runs what was posted, then joins them.
// - tov-mcp-approve (mcp/mcp_approval): refuses calls that waited too long; waits until
//   the next deadline; the queue's lock. Ends with the queue; joined by tov-mcp.
//
// Desktop services; they reach GTK only through post_to_main or run_on_main.
// - tov-keys-read, tov-keys-up, tov-keys-press (platform/x11/x11_hot_keys): the global
//   shortcut's X11 grab. tov-keys-read reads the grab's key events (poll on the X
//   connection and a wake pipe); tov-keys-up looks every 50 ms whether the held key is
//   up and runs the shortcut's release handler; tov-keys-press runs its press handler,
//   in order, so that a handler waiting for a busy main loop never keeps the events from
//   being read. The service's lock. Detached: each holds the service, and stop() (the
//   handle's destructor; the program's handle lives as long as the process) lets them
//   end on their own, since a handler may be waiting for the main loop.
// - tov-x11-clip (platform/x11/x11_selection_server): the X11 clipboard's selection
//   server: serves what the program put up, takes what applications hand over to
//   CLIPBOARD_MANAGER as they end; poll on its X connection and a wake pipe; its lock.
//   Started by the first request; joined by its destructor.
// - tov-wl-clip-io (platform/wayland/data_control_session): one per connection to the
//   compositor's data-control protocol: its events, and serving what the program put up;
//   poll on the connection and a wake event; the session's lock. Joined when the session
//   goes (a lost one once the keeper has replaced it and no read holds it).
// - tov-wl-keeper (platform/wayland/wayland_clipboard): connects again when the
//   compositor closed the connection; waits for the loss notice, then between attempts;
//   the keeper's lock, then (not within) the clipboard's session lock. Joined by the
//   clipboard's destructor.
// - tov-clip-wl, tov-clip-xwl (platform/wayland/clipboard_with_xwayland): where the
//   compositor's and XWayland's clipboards are watched together, each waits for a change
//   on its side (at most 60 s at a time) and wakes the watcher's wait; the pair's lock.
//   Joined by its destructor after end_waits.
// - tov-wl-keyboard, tov-wl-windows (platform/wayland/wayland_worker): on wlroots
//   compositors, the connections of the virtual keyboard and of the list of windows;
//   poll on the connection and an eventfd, and run the jobs posted to them (a paste waits
//   for its keys there, bounded); the worker's lock. Joined by the worker's destructor.
// - tov-portal-keys, tov-portal-type (platform/portal/portal_worker): the
//   GlobalShortcuts and RemoteDesktop portals' D-Bus calls and signals, on a GLib
//   context of their own, and the jobs posted to them; the worker's lock and its
//   service's. Joined by the worker's destructor.
// - tov-portal-late (platform/portal/portal_offer): asks a portal front end again that
//   did not answer at start (three waits of 100 s at most), then attaches the portal
//   shortcut. Detached: it holds only what it was handed; nothing waits for it.
// - tov-instance (app/single_instance): serves the requests of later starts on the
//   instance socket (poll; each connection for a second at most) and posts the toggle
//   to the main loop; no locks. Detached: it lives as long as the process.
//
// The libraries' own threads, not ours to name or end: GLib's worker (gmain), GDBus's
// (gdbus), the GLib thread pool GIO's asynchronous calls use (pool-*), dconf's where
// GSettings uses it (dconf worker), WebKitGTK's in this process (WebsiteDataStore, the
// IPC ReceiveQueue ones), and those of the GL driver it loads (with Mesa: llvmpipe-*,
// its disk cache, and several it leaves unnamed, which show the program's name).
//
// Locks taken within another, outermost first; none other nests:
// - the state lock -> the file writer's lock (a save's ticket is taken with its copy);
// - a state file's write lock -> the file writer's, report and unwritable-folder locks;
// - the approval queue's `asking` -> a bounded wait for the main thread (the window is
//   shown and focused) -> the queue's lock;
// - x11_hot_keys: `register_mutex_` -> `mutex_` (the registration lock is also held
//   while a paste's keys are typed); portal_or_x11_hot_keys: `change_mutex_` -> its
//   `mutex_`, and -> the X11 grab's `register_mutex_` or the portal shortcut's lock;
// - the X11 clipboard's read lock -> the selection server's and the selection watch's;
//   the Wayland clipboard's read lock -> its session lock, then the session's; its
//   session lock -> the session's (end_waits on a new connection);
// - the pair of clipboards' lock -> the X11 clipboard's read lock, the Wayland
//   clipboard's session lock (reading their change counts).
// The MCP servers' lock is never taken with the state lock. No thread holds the state
// lock while it waits for the main thread, and a wait for the main thread is bounded
// (run_on_main gives up when the loop ended or hangs).
//
// Quit: the watcher and the MCP server are asked to stop and waited for (bounded),
// queued saves are written (bounded), the clipboard is handed over, and the process
// ends without joining threads that did not end in time (app/end_program, in that order).
// What these threads share beside the state (the writer, the watcher's stop, the MCP
// servers, the main loop's marks) are the run parts (core/run_parts.h) made at the top of run().
#include "app/run.h"

#include <glib-unix.h>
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
#include "core/named_thread.h"
#include "core/allocator_tuning.h"
#include "core/app_paths.h"
#include "core/run_parts.h"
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

// What later starts and the desktop reach the started program by: its handle, known
// once set-up has run (a later start that came before then has the window shown right
// after set-up), and the shortcut the desktop bound.
struct StartedProgram {
    std::atomic<AppHandle*> app{nullptr};
    std::atomic<bool> show_pending{false};
    std::mutex trigger_mutex;
    std::string told_trigger;  // guarded by trigger_mutex: what the desktop bound, as said last
    // Makes the history's first answer once the state is loaded; joined at the end.
    std::thread first_answer;
};

void show_history_window_now(StartedProgram& started) {
    AppHandle* app = started.app.load();
    if (!app || !app->has_window(kMainWindow)) return;
    app->show_window(kMainWindow);
    app->focus_window(kMainWindow);
}

// A later start toggles the history window as the shortcut does, so that a shortcut
// bound in the desktop's own settings to the command works like the built-in one.
void toggle_history_window_now(StartedProgram& started) {
    AppHandle* app = started.app.load();
    if (!app) {
        started.show_pending = true;
        return;
    }
    toggle_main_window(*app);
}

// Only one instance uses a data folder; a later start toggles the first one's
// window and ends here, before anything is read or written.
void claim_data_folder_or_end(StartedProgram& started) {
    std::optional<std::filesystem::path> folder = xdg_app_data_folder();
    if (!folder) return;
    InstanceStart start =
        claim_data_folder(*folder, [&started] { post_to_main([&started] { toggle_history_window_now(started); }); });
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
void tell_bound_trigger(StartedProgram& started, const std::string& trigger) {
    {
        std::lock_guard<std::mutex> lock(started.trigger_mutex);
        if (trigger != started.told_trigger)
            std::fprintf(stderr, "tovarine: the desktop bound the shortcut of the history window to %s\n",
                         trigger.c_str());
        started.told_trigger = trigger;
    }
    if (AppHandle* app = started.app.load()) app->emit_event(kDesktopTriggerEvent, nullptr);
}

// The portal's shortcut service, telling the X11 grab beside it when the desktop bound it.
std::unique_ptr<ports::HotKeys> make_portal_shortcut(platform::PortalOrX11HotKeys& keys, StartedProgram& started) {
    // The desktop files the shortcut under the package's desktop entry id.
    return platform::make_portal_hot_keys(
        kAppIdentifier,
        [&keys, &started](const std::string& trigger) {
            keys.portal_bound(trigger);
            tell_bound_trigger(started, trigger);
        },
        [&keys](const std::string& reason) {
            std::fprintf(stderr, "tovarine: %s%s\n", reason.c_str(),
                         keys.x11_grab_held()
                             ? "; the shortcut works while an X11 window has the focus"
                             : ", so the global shortcut does nothing; choose another one in the settings");
        });
}

std::unique_ptr<ports::HotKeys> make_hot_keys(const SessionChoice& session, StartedProgram& started) {
    if (session.kind == SessionKind::x11) return platform::make_x11_hot_keys();
    auto keys = std::make_unique<platform::PortalOrX11HotKeys>(platform::make_x11_hot_keys());
    if (session.shortcut_through_portal) keys->attach_portal(make_portal_shortcut(*keys, started));
    if (session.shortcut_portal_pending) {
        platform::PortalOrX11HotKeys* late = keys.get();  // lives as long as the program
        platform::when_portal_answers(platform::kGlobalShortcutsPortal, [late, &started] {
            std::fprintf(stderr, "tovarine: the desktop portal answered after the start: the shortcut goes through "
                                 "it now (and through an X11 grab for X11 windows until the desktop confirms its "
                                 "binding)\n");
            late->attach_portal(make_portal_shortcut(*late, started));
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
    // the run parts hold the file writer, the watcher's stop and what the MCP server
    // keeps between servers; set-up starts the server and the watcher, end_program
    // stops them in order.
    StartedProgram started;
    RunParts run_parts;
    // The compositor's clipboard, where the session uses it.
    std::unique_ptr<platform::WaylandClipboard> wayland_clipboard;
    const SessionChoice session = choose_session_or_end(wayland_clipboard);
    claim_data_folder_or_end(started);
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
    static std::unique_ptr<ports::HotKeys> hot_keys = make_hot_keys(session, started);
    static std::unique_ptr<ports::Autostart> autostart =
        platform::make_xdg_autostart(run_parts.writer, platform::xdg_autostart_folder(),
                                     platform::running_program_path());
    static std::unique_ptr<ports::KeySender> key_sender = make_key_sender(session, run_parts.writer, *hot_keys);
    static std::unique_ptr<ports::ForegroundApp> foreground_app = make_foreground_app(session);
    static std::unique_ptr<ports::Tray> tray = platform::make_gtk_tray(run_parts.writer);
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
    start.run_parts = &run_parts;
    start.hooks = std::move(hooks);
    SetupExtras extras;
    extras.tray_image = tray_image_of(start.context);
    extras.exit_program = [](int code) { quit_shell(code); };
    // The page's first read of the history comes once its web process has started: the
    // answer is made meanwhile, so that a long history does not keep the first show
    // waiting for it. The state lives as long as the program.
    extras.state_loaded = [&started](AppHandle& app) {
        started.first_answer =
            start_named_thread("tov-answer", [&app] { get_history_answer(managed_state_or_die(app)); });
    };
    start.setup = [extras, &started](AppHandle& app) -> Outcome {
        Outcome set_up = setup_app(app, extras);
        // Page calls kept while set-up ran are answered now, in their order.
        if (set_up.ok()) open_setup_gate(page_call_gate);
        started.app = &app;
        if (set_up.ok() && started.show_pending.exchange(false)) show_history_window_now(started);
        return set_up;
    };

    int code = run_shell(std::move(start));
    if (AppHandle* app = started.app.load()) {
        // A Wayland compositor keeps no clipboard of its own: what the program put there
        // goes with it, as with any Wayland client.
        const bool on_wayland_clipboard = wayland_clipboard != nullptr;
        end_program(*app, [on_wayland_clipboard] {
            if (on_wayland_clipboard) return;
            static_cast<void>(platform::hand_clipboard_to_manager(x11_clipboard.serving_window(),
                                                                  std::chrono::seconds(1)));
        });
    }
    // Long done unless Quit came within moments of the start.
    if (started.first_answer.joinable()) started.first_answer.join();
    // Threads that did not end in time are not joined: end the process without
    // running destructors under them.
    std::fflush(nullptr);
    std::_Exit(code);
}

}  // namespace tov
