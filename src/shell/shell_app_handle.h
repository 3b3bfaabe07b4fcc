// The real application handle: the shell's managed state, folders, events to the
// pages and window operations, and the desktop services the program was assembled with.
#pragma once

#include <optional>

#include "core/app_handle.h"
#include "shell/desktop_services.h"

namespace tov {

struct ShellState;

class ShellAppHandle : public AppHandle {
public:
    ShellAppHandle(ShellState& shell, DesktopServices services, RunParts& run_parts);

    // Places the one mutex-guarded AppState, with fresh defaults.
    void place_state();

    // The shell's record of its windows; main thread only.
    ShellState& shell() { return shell_; }

    SharedState* managed_state() override;
    RunParts& run_parts() override;
    std::optional<std::filesystem::path> app_data_folder() override;
    std::optional<std::filesystem::path> downloads_folder() override;
    void emit_event(std::string_view name, const nlohmann::json& payload) override;
    void run_window_op(const std::function<void()>& op) override;
    bool has_window(std::string_view label) override;
    void show_window(std::string_view label) override;
    void hide_window(std::string_view label) override;
    void focus_window(std::string_view label) override;
    bool is_window_visible(std::string_view label) override;
    bool take_recent_focus_loss(std::string_view label) override;
    void build_settings_window() override;

    ports::Clipboard& clipboard() override;
    ports::KeySender& key_sender() override;
    ports::ForegroundApp& foreground_app() override;
    ports::HotKeys& hot_keys() override;
    ports::Autostart& autostart() override;
    ports::UrlOpener& url_opener() override;
    ports::Tray& tray() override;

private:
    ShellState& shell_;
    DesktopServices services_;
    RunParts& run_parts_;
    std::optional<SharedState> state_;
};

}  // namespace tov
