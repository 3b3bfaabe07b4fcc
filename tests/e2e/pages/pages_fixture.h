// What the page tests share: the program started in a home of its own, its files read
// as JSON, and the history window shown with the shortcut.
#pragma once

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "program_process.h"
#include "screen_driver.h"

namespace tov::e2e {

using namespace std::chrono_literals;

inline constexpr const char* kHistoryTitle = "Tovarine";
inline constexpr const char* kSettingsTitle = "Tovarine — Settings";

inline std::optional<nlohmann::json> json_file(const std::filesystem::path& path) {
    auto text = file_text(path);
    if (!text) return std::nullopt;
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

inline std::string program_log(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

// A loopback port that nothing listens on now.
inline int unused_loopback_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// An MCP server that starts with the program, on this port with this token.
inline void write_mcp_settings(const ProgramProcess& program, int port, const std::string& token,
                               const nlohmann::json& require_approval) {
    std::filesystem::create_directories(program.data_folder());
    nlohmann::json mcp = {{"enabled", true},          {"auto_start", true},      {"port", port},
                          {"token", token},           {"readonly_master", false}, {"redact_secrets", false},
                          {"private_mode", false},    {"require_approval", require_approval}};
    std::ofstream(program.data_folder() / "mcp_settings.json") << mcp.dump(2);
}

// The shortcut toggles at most once every 500 ms: presses are spaced beyond that.
inline void press_shortcut(const std::string& keys) {
    space_toggle();
    press_keys(keys);
    mark_toggle();
}

// The window shown or hidden by any cause (a press, a click elsewhere, Escape, a paste)
// counts as a toggle for the spacing of the next press: noted when a test first sees it.
inline void note_history_shown(bool shown) {
    static std::optional<bool> last;
    if (last != shown) mark_toggle();
    last = shown;
}

// Waits until the history window is shown and has the keyboard focus.
inline std::optional<WindowBox> wait_for_focused_history(const ProgramProcess& program) {
    std::optional<WindowBox> box;
    bool ok = wait_until([&] {
        box = visible_window(program.pid(), kHistoryTitle);
        return box && focused_window_name() == kHistoryTitle;
    });
    if (ok) note_history_shown(true);
    return ok ? box : std::nullopt;
}

// Whether the area still looks as it did: compared twice this far apart (a pulsing badge
// never settles, nor does a window in its entrance).
inline bool area_settled(const WindowBox& window, int dx, int dy, int width, int height,
                         std::chrono::milliseconds apart = 400ms) {
    ScreenArea first = take_area(window, dx, dy, width, height);
    std::this_thread::sleep_for(apart);
    return !first.rgb.empty() && first == take_area(window, dx, dy, width, height);
}

inline bool window_settled(const WindowBox& window) {
    return area_settled(window, 0, 0, window.width, window.height, 150ms);
}

// Opens the settings window with the history window's settings button. A click that
// only hands the focus to the history window opens nothing: it is clicked again.
inline constexpr int kGearX = 348, kGearY = 24;
inline std::optional<WindowBox> open_settings_from_history(const ProgramProcess& program, const WindowBox& history) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        click_in(history, kGearX, kGearY);
        std::optional<WindowBox> settings;
        if (wait_until([&] { return (settings = visible_window(program.pid(), kSettingsTitle)).has_value(); }, 6000ms))
            return settings;
    }
    return std::nullopt;
}

inline bool history_hidden(const ProgramProcess& program) {
    const bool hidden = !visible_window(program.pid(), kHistoryTitle).has_value();
    note_history_shown(!hidden);
    return hidden;
}

// Copies a file's bytes to the clipboard from xclip as the other application.
inline void xclip_copy_file(const std::filesystem::path& file, const std::string& target = "") {
    // xclip stays in the background serving the selection; its outputs must not hold a pipe.
    std::string type = target.empty() ? "" : " -t " + target;
    command_output("xclip -selection clipboard" + type + " -i '" + file.string() + "' >/dev/null 2>&1");
}

inline std::string xclip_read() { return command_output("xclip -o -selection clipboard 2>/dev/null"); }

}  // namespace tov::e2e
