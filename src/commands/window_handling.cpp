#include "commands/window_handling.h"

#include <array>

#include "core/ports/url_opener.h"
#include "core/window_labels.h"

namespace tov {
namespace {

// The schemes of the links the pages open. Others (file:, a desktop entry, a custom
// handler) could start a program chosen by whoever wrote the history entry.
constexpr std::array<std::string_view, 4> kOpenableSchemes = {"http", "https", "mailto", "tel"};

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The URL's scheme (letters, digits, "+", "-", "." after a first letter, up to the
// first ":"), lower-cased; nothing when the text does not start with one.
std::optional<std::string> url_scheme(std::string_view url) {
    std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !is_alpha(url[0])) return std::nullopt;
    std::string scheme;
    for (char c : url.substr(0, colon)) {
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        scheme += ascii_lower(c);
    }
    return scheme;
}

}  // namespace

void toggle_main_window(AppHandle& app) {
    // One step on the event loop: the windows cannot change between the questions and
    // the answer to them, and a busy loop delays the toggle but never splits it.
    app.run_window_op([&app] {
        if (app.has_window(kSettingsWindow) && app.is_window_visible(kSettingsWindow)) return;
        if (!app.has_window(kMainWindow)) return;
        // Showing, or showing until the click or key that asks for this took its focus a
        // moment ago (the focus-loss hide then only came first): hide.
        // The mark is taken on every toggle, so the focus loss of a window that the
        // shortcut itself hid never turns a later "Show" into a hide.
        const bool lost_focus_just_now = app.take_recent_focus_loss(kMainWindow);
        if (app.is_window_visible(kMainWindow) || lost_focus_just_now) {
            app.hide_window(kMainWindow);
            return;
        }
        app.show_window(kMainWindow);
        app.focus_window(kMainWindow);
    });
}

void open_settings(AppHandle& app) {
    if (app.has_window(kSettingsWindow)) {
        app.show_window(kSettingsWindow);
        app.focus_window(kSettingsWindow);
        return;
    }
    app.build_settings_window();
}

Outcome open_url(const std::string& url, AppHandle& app) {
    std::optional<std::string> scheme = url_scheme(url);
    bool openable = false;
    for (std::string_view allowed : kOpenableSchemes)
        if (scheme && *scheme == allowed) openable = true;
    if (!openable)
        return Outcome::failure("Refused to open the URL: only http, https, mailto and tel links are opened");
    return app.url_opener().open_url(url);
}

std::string get_version() { return kAppVersion; }

}  // namespace tov
