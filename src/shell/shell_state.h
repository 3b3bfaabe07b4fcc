// The shell's own record of its windows and web views. Lives on the main thread: only
// code running there reads or changes it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "context/app_context.h"
#include "core/app_handle.h"
#include "shell/command_worker.h"
#include "shell/large_answers.h"
#include "shell/shell_hooks.h"

namespace tov {

struct ShellWindow {
    std::string label;
    WindowDefinition definition;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Shown or hidden as the program last asked; mapping under X11 is asynchronous, so
    // this, not the X server, answers whether the window is visible.
    bool visible = false;
    // What the page was last told about its window's keyboard focus.
    bool page_focused = false;
    // Event name -> listener ids of the page currently loaded.
    std::map<std::string, std::set<std::uint64_t>> listeners;
    // The last mouse press on the page, for dragging the window.
    bool has_press = false;
    guint press_button = 0;
    double press_x_root = 0;
    double press_y_root = 0;
    guint32 press_time = 0;
    // A move started from the page is under way (until the focus comes back).
    bool moving = false;
    // When the window last lost the keyboard focus while it was showing.
    std::chrono::steady_clock::time_point focus_lost_at{};
    // A window is mapped only once its page can draw what it is for: loaded, and for the
    // history window listening for its focus (its list is there by then). A show asked
    // for earlier is held, with the focus that came with it, until then.
    bool page_ready = false;
    bool map_held = false;
    bool focus_held = false;
    guint map_held_timer = 0;
    // The page's load has been started. Pages load one after the other, each once the
    // one before it is ready, so the history page has the web process to itself at start;
    // a window asked for earlier starts its own load at once.
    bool load_started = false;
};

// How long after a focus loss a click or shortcut still finds the window "just shown":
// the click on a tray icon takes the focus first, and the page's hide follows it.
inline constexpr std::chrono::milliseconds kJustLostFocus{500};

struct ShellState {
    AppContext context;
    ShellHooks hooks;
    AppHandle* app = nullptr;
    // Where stored pictures are read from (the application data folder).
    std::function<std::optional<std::filesystem::path>()> data_folder;
    WebKitWebContext* web_context = nullptr;
    WebKitSettings* web_settings = nullptr;
    std::vector<std::unique_ptr<ShellWindow>> windows;  // in creation order
    // Runs the pages' command calls off the main thread.
    CommandWorker command_worker;
    // Answers waiting for their page to fetch them from the page scheme.
    LargeAnswers large_answers;
    // What each page holds of its last large answers (command worker only).
    AnswerBases answer_bases;
};

// Internal events the shell sends to one window about its own focus.
inline constexpr const char* kFocusEvent = "tovarine://focus";
inline constexpr const char* kBlurEvent = "tovarine://blur";

// Web context with the page scheme, shared by every view. Call once on the main thread.
void init_web_context(ShellState& shell);

// Builds a window with its web view on its page, hidden unless the definition says
// visible. Answers nullptr when the window cannot be built.
ShellWindow* create_shell_window(ShellState& shell, const WindowDefinition& definition);

ShellWindow* find_shell_window(ShellState& shell, std::string_view label);

void show_shell_window(ShellState& shell, ShellWindow& w);
// The page has reached the point where its window may be mapped; a held show goes ahead,
// and the next page starts loading.
void mark_page_ready(ShellState& shell, ShellWindow& w);
void hide_shell_window(ShellState& shell, ShellWindow& w);
void focus_shell_window(ShellState& shell, ShellWindow& w);
// Whether this mouse button is held down over the display now.
bool pointer_button_held(GtkWidget* window, guint button);
void close_shell_window(ShellState& shell, ShellWindow& w);

// Sends an event to the page of one window if it listens to it.
void deliver_event(ShellWindow& w, std::string_view event, const nlohmann::json& payload);
// Sends an event to every window.
void deliver_event_to_all(ShellState& shell, std::string_view event, const nlohmann::json& payload);

// Answers a page's command call (the grant check first, then the services or the
// program's dispatcher). The window and event services need the main thread.
CommandResult route_page_call(ShellState& shell, const PageCaller& caller, std::string_view command,
                              const nlohmann::json& args);

// The window and event services of the pages ("plugin:window|...", "plugin:event|...");
// nothing when the command is not one of theirs.
std::optional<CommandResult> window_service(ShellState& shell, ShellWindow& caller, std::string_view command,
                                            const nlohmann::json& args);
std::optional<CommandResult> event_service(ShellState& shell, ShellWindow& caller, std::string_view command,
                                           const nlohmann::json& args);

// Registers the page scheme's request handler on the web context.
void register_page_scheme(ShellState& shell);

// Connects the page bridge (command calls from the page) to a window's view.
void connect_page_bridge(ShellState& shell, ShellWindow& w, WebKitUserContentManager* content);
// Lets go of the answers kept as bases for the page of a window that is gone.
void forget_page_answers(ShellState& shell, const std::string& label);

}  // namespace tov
