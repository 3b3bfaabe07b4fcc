/*
 * Lets the program act on its windows by label from any thread: the work is handed to the main
 * thread and its result brought back. Events are posted instead, without waiting for their
 * delivery. The desktop services are passed on as they were assembled, and the managed state
 * exists only once place_state has run.
 */
#include "shell/shell_app_handle.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/app_paths.h"
#include "core/window_labels.h"
#include "platform/gio/xdg_download_folder.h"
#include "shell/main_thread.h"
#include "shell/shell_state.h"

namespace tov {
namespace {

// Turns a service pointer into a reference, ending the whole process with a message when it is
// null, since callers have no way to receive "none".
template <class T>
T& need(T* service, const char* name) {
    if (!service) {
        std::fprintf(stderr, "tovarine: the %s service was not assembled into the program\n", name);
        std::abort();
    }
    return *service;
}

}  // namespace

// The shell and the run parts are kept by reference and must outlive this handle; the set of
// services is copied.
ShellAppHandle::ShellAppHandle(ShellState& shell, DesktopServices services, RunParts& run_parts)
    : shell_(shell), services_(services), run_parts_(run_parts) {}

void ShellAppHandle::place_state() {
    // A repeated call keeps the state already there, so pointers given out by managed_state stay
    // good and nothing in it is reset.
    if (!state_) state_.emplace();
}

// Null until place_state has been called.
SharedState* ShellAppHandle::managed_state() { return state_ ? &*state_ : nullptr; }

RunParts& ShellAppHandle::run_parts() { return run_parts_; }

std::optional<std::filesystem::path> ShellAppHandle::app_data_folder() { return xdg_app_data_folder(); }

std::optional<std::filesystem::path> ShellAppHandle::downloads_folder() { return platform::xdg_download_folder(); }

void ShellAppHandle::emit_event(std::string_view name, const nlohmann::json& payload) {
    // Always queued, from the main thread too, so that events reach the pages in the
    // order they were emitted.
    ShellState* shell = &shell_;
    // The name and payload are copied because the caller's may be gone by delivery. The shell is
    // held by pointer and must still exist then.
    post_to_main([shell, event = std::string(name), payload] { deliver_event_to_all(*shell, event, payload); });
}

// Whether the operation ran is not reported to the caller.
void ShellAppHandle::run_window_op(const std::function<void()>& op) { run_on_main(run_parts_.main_loop, op); }

bool ShellAppHandle::has_window(std::string_view label) {
    // False has two meanings here: no such window, or no answer from the main thread.
    return run_on_main(run_parts_.main_loop, [&] { return find_shell_window(shell_, label) != nullptr; }).value_or(false);
}

void ShellAppHandle::show_window(std::string_view label) {
    run_on_main(run_parts_.main_loop, [&] {
        // The record is looked up inside the main thread's step, not before it, so it cannot go
        // stale between finding and showing. An unknown label does nothing.
        if (ShellWindow* w = find_shell_window(shell_, label)) show_shell_window(shell_, *w);
    });
}

void ShellAppHandle::hide_window(std::string_view label) {
    run_on_main(run_parts_.main_loop, [&] {
        if (ShellWindow* w = find_shell_window(shell_, label)) hide_shell_window(shell_, *w);
    });
}

void ShellAppHandle::focus_window(std::string_view label) {
    run_on_main(run_parts_.main_loop, [&] {
        if (ShellWindow* w = find_shell_window(shell_, label)) focus_shell_window(shell_, *w);
    });
}

bool ShellAppHandle::is_window_visible(std::string_view label) {
    return run_on_main(run_parts_.main_loop, [&] {
        ShellWindow* w = find_shell_window(shell_, label);
        return w != nullptr && w->visible;
    }).value_or(false);
}

bool ShellAppHandle::take_recent_focus_loss(std::string_view label) {
    return run_on_main(run_parts_.main_loop, [&] {
        ShellWindow* w = find_shell_window(shell_, label);
        if (w == nullptr) return false;
        const bool recent = std::chrono::steady_clock::now() - w->focus_lost_at < kJustLostFocus;
        // Asking uses the loss up: a recent one gives true once, and the next question finds the
        // time cleared. A loss aged exactly kJustLostFocus or more gives false and is cleared too.
        w->focus_lost_at = {};
        return recent;
    }).value_or(false);
}

void ShellAppHandle::build_settings_window() {
    run_on_main(run_parts_.main_loop, [&] {
        // Checking and creating in one step on the main thread keeps two callers from both
        // building the window. Nothing is built when the context yields no replacement.
        if (find_shell_window(shell_, kSettingsWindow)) return;
        if (auto replacement = replacement_settings_window(shell_.context)) create_shell_window(shell_, *replacement);
    });
}

// These accessors abort on a missing service, whereas the page services test the pointer first and
// treat the command as unknown.
ports::Clipboard& ShellAppHandle::clipboard() { return need(services_.clipboard, "clipboard"); }
ports::KeySender& ShellAppHandle::key_sender() { return need(services_.key_sender, "key sender"); }
ports::ForegroundApp& ShellAppHandle::foreground_app() { return need(services_.foreground_app, "foreground app"); }
ports::HotKeys& ShellAppHandle::hot_keys() { return need(services_.hot_keys, "hot key"); }
ports::Autostart& ShellAppHandle::autostart() { return need(services_.autostart, "start entry"); }
ports::UrlOpener& ShellAppHandle::url_opener() { return need(services_.url_opener, "URL opener"); }
ports::Tray& ShellAppHandle::tray() { return need(services_.tray, "tray"); }

}  // namespace tov
