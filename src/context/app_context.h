// The application context: the fixed description of the program that the shell needs
// before it starts (identity, windows, icon, page files). Built once at start-up and
// read-only afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/embedded_page_files.h"

namespace tov {

// One window's settings. The defaults are the shell's defaults; the two windows of the
// program change six of them.
struct WindowDefinition {
    std::string label;
    std::string url;  // application path: "index.html" is the root "/", others join it
    std::string title;
    double width = 800;
    double height = 600;
    bool create = true;  // created when the event loop starts
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool transparent = false;
    bool resizable = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool center = false;
    bool closable = true;

    bool operator==(const WindowDefinition&) const = default;
};

// Straight RGBA rows from the top, alpha not premultiplied.
struct RgbaIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::vector<WindowDefinition> windows;
};

struct AppContext {
    AppConfig config;
    EmbeddedPageFiles pages;
    std::optional<RgbaIcon> default_window_icon;
};

// The page address a window opens: "index.html" is the root, any other path is joined
// to it ("/settings").
std::string window_page_path(const WindowDefinition& window);

// The window built in place of a settings window that was closed: the configured
// one, titled without the dash, resizable, and shown and focused once built. Nothing
// when the context configures no settings window.
std::optional<WindowDefinition> replacement_settings_window(const AppContext& context);

// The 16 x 16 clipboard picture of the windows and the tray.
RgbaIcon clipboard_icon();

// Fills the context from constants and the page-file table; reads nothing else.
AppContext build_generated_context(EmbeddedPageFiles pages);

// The body of the context thread.
AppContext context_thread_main(EmbeddedPageFiles pages);

// Runs context_thread_main on a thread with an 8 MiB stack and waits for it. Stops the
// program with a message when the thread cannot be started or building fails.
AppContext build_context_on_own_thread(EmbeddedPageFiles pages);

inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

}  // namespace tov
