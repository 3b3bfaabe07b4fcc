// The application handle: the only way core, command and MCP code reach the world
// outside the process (folders, events, windows and the desktop services). The shell
// implements it for real; tests implement it with fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/app_state.h"
#include "core/ports/forward.h"
#include "core/run_parts.h"

namespace tov {

class AppHandle {
public:
    virtual ~AppHandle() = default;

    // The managed state, or nullptr while it was never placed.
    virtual SharedState* managed_state() = 0;

    // What the run owns beside the state: the file writer, the watcher's stop, the clock
    // and the MCP server's lasting parts (core/run_parts.h).
    virtual RunParts& run_parts() = 0;

    // The application data folder (XDG data home joined with the identifier), absent
    // when it cannot be determined.
    virtual std::optional<std::filesystem::path> app_data_folder() = 0;
    // The user's download folder, absent when it cannot be determined.
    virtual std::optional<std::filesystem::path> downloads_folder() = 0;

    // Sends an event to every window; a failure to deliver is ignored. Any thread.
    virtual void emit_event(std::string_view name, const nlohmann::json& payload) = 0;

    // Runs op on the event-loop thread as one step: at once when called there, otherwise
    // queued and waited for, so that several window operations see and leave the
    // windows as one change (nothing of the shell runs in between).
    virtual void run_window_op(const std::function<void()>& op) { op(); }

    // Window operations by label, from any thread; a missing window is no error.
    virtual bool has_window(std::string_view label) = 0;
    virtual void show_window(std::string_view label) = 0;
    virtual void hide_window(std::string_view label) = 0;
    virtual void focus_window(std::string_view label) = 0;
    virtual bool is_window_visible(std::string_view label) = 0;
    // Whether the window, while showing, lost the keyboard focus a moment ago (so that a
    // hide after it may still be on its way). Asking forgets it: one focus loss answers
    // one toggle, never a later one.
    virtual bool take_recent_focus_loss(std::string_view) { return false; }
    // Builds the replacement settings window (shown and focused) when "settings" is gone.
    virtual void build_settings_window() = 0;

    // Desktop services.
    virtual ports::Clipboard& clipboard() = 0;
    virtual ports::KeySender& key_sender() = 0;
    virtual ports::ForegroundApp& foreground_app() = 0;
    virtual ports::HotKeys& hot_keys() = 0;
    virtual ports::Autostart& autostart() = 0;
    virtual ports::UrlOpener& url_opener() = 0;
    virtual ports::Tray& tray() = 0;
};

// The managed state of the handle; a missing one stops the program with a message
// (callers outside the command layer treat it as a programming error).
SharedState& managed_state_or_die(AppHandle& app);

}  // namespace tov

namespace tov {

// The managed state, or nullptr when it was never placed in the shell.
SharedState* managed_state_or_null(AppHandle& app);

// The application data folder of the handle (shorthand used by every file's path).
std::optional<std::filesystem::path> app_data_folder(AppHandle& app);

}  // namespace tov
