#include "commands/global_shortcut.h"

#include <mutex>

#include "commands/shortcut_text.h"
#include "commands/window_handling.h"
#include "core/app_settings_file.h"
#include "core/ports/hot_keys.h"
#include "core/state_file.h"

namespace tov {

Outcome register_shortcut(AppHandle& app, std::string_view text) {
    std::optional<ports::HotKeyCombo> combo = parse_shortcut(text);
    if (!combo) return Outcome::failure("Invalid shortcut: " + std::string(text));
    ports::HotKeys& hot_keys = app.hot_keys();
    static_cast<void>(hot_keys.unregister_all());
    AppHandle* handle = &app;  // the handle lives as long as the program
    return hot_keys.register_hot_key(
        *combo, [handle](ports::HotKeyState, std::uint64_t at_ms) { on_shortcut_event(*handle, at_ms); });
}

void on_shortcut_event(AppHandle& app, std::uint64_t at_ms) {
    // The debounce runs on the key events' own times, not on when this handler got to
    // run: under load two quick presses may reach it seconds apart, and they must still
    // count as one. The clock never runs backwards, so the wall clock being set back
    // changes nothing; an event older than the last toggle (a release overtaken by the
    // next press) is inside the bound. last_toggle_ms holds that clock's reading; 0
    // means no toggle yet.
    SharedState& shared = managed_state_or_die(app);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        const std::uint64_t last = shared.state.last_toggle_ms;
        if (last != 0 && (at_ms < last || at_ms - last < kShortcutDebounceMs)) return;
        shared.state.last_toggle_ms = at_ms == 0 ? 1 : at_ms;
    }
    toggle_main_window(app);
}

void pause_shortcut(AppHandle& app) { static_cast<void>(app.hot_keys().unregister_all()); }

void resume_shortcut(AppHandle& app, SharedState& state) {
    std::string shortcut;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        shortcut = state.state.current_shortcut;
    }
    static_cast<void>(register_shortcut(app, shortcut));
}

Outcome update_shortcut(const std::string& shortcut, AppHandle& app, SharedState& state) {
    if (Outcome registered = register_shortcut(app, shortcut); registered.failed()) return registered;
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.state.current_shortcut = shortcut;
        write = take_app_settings_write(app, state.state);
    }
    return write_state(write);
}

std::optional<std::string> get_desktop_trigger(AppHandle& app) { return app.hot_keys().desktop_trigger(); }

}  // namespace tov
