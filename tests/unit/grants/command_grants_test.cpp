/*
 * Pins down which commands a page may call, judged from its window label, its origin and the
 * command name, and which addresses the opener may be given. One table of calls goes through
 * check_page_command, covering both allowed and refused combinations. A second test walks the
 * granted list itself and checks its size, its spread over the services and that each entry is
 * really honoured. Refusals are compared by their full error text, so a change of wording fails
 * here too.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "shell/command_grants.h"

namespace tov {
namespace {

constexpr const char* kLocal = "tovarine://localhost";

// One call and its expected verdict; what only labels the row in failure output.
struct GrantCase {
    const char* what;
    const char* window;
    // The page's address, which may carry a path: kLocal followed by /settings is still local,
    // while a port, a longer host name or another scheme makes it remote.
    const char* origin;
    const char* command;
    bool allowed;
};

// The rows show three checks working together. The origin comes first in weight: a remote one is
// refused even for get_history, which any local row may call. Names starting with "plugin:" then
// need an exact, case-sensitive match in the list and a window labelled exactly main or settings,
// so "Main" and "settings-2" fail. Other names pass from local pages whatever the window, even
// unknown ones, so a pass here does not mean that the command exists.
const GrantCase kCases[] = {
    // The service commands the pages use, from both windows.
    {"store get from main", "main", kLocal, "plugin:store|get", true},
    {"store get from settings", "settings", kLocal, "plugin:store|get", true},
    {"store load", "settings", kLocal, "plugin:store|load", true},
    {"store set", "settings", kLocal, "plugin:store|set", true},
    {"store save", "settings", kLocal, "plugin:store|save", true},
    {"autostart is_enabled", "settings", kLocal, "plugin:autostart|is_enabled", true},
    {"autostart enable", "settings", kLocal, "plugin:autostart|enable", true},
    {"autostart disable", "settings", kLocal, "plugin:autostart|disable", true},
    {"window hide", "main", kLocal, "plugin:window|hide", true},
    {"window get_all_windows", "main", kLocal, "plugin:window|get_all_windows", true},
    {"history page asks about settings", "main", kLocal, "plugin:window|is_visible", true},
    {"window title", "settings", kLocal, "plugin:window|title", true},
    {"window start_dragging", "main", kLocal, "plugin:window|start_dragging", true},
    {"window toggle maximize", "settings", kLocal, "plugin:window|internal_toggle_maximize", true},
    {"event listen", "main", kLocal, "plugin:event|listen", true},
    {"event unlisten", "settings", kLocal, "plugin:event|unlisten", true},
    {"opener open_url", "main", kLocal, "plugin:opener|open_url", true},
    {"granted but unused", "main", kLocal, "plugin:menu|set_as_windows_menu_for_nsapp", true},
    {"page address with a path", "settings", "tovarine://localhost/settings", "plugin:store|get", true},

    // Service commands outside the list.
    {"store delete", "settings", kLocal, "plugin:store|delete", false},
    {"store clear", "settings", kLocal, "plugin:store|clear", false},
    {"store keys", "main", kLocal, "plugin:store|keys", false},
    {"window set_title", "main", kLocal, "plugin:window|set_title", false},
    {"window center", "main", kLocal, "plugin:window|center", false},
    {"window set_size", "settings", kLocal, "plugin:window|set_size", false},
    {"opener open_path", "main", kLocal, "plugin:opener|open_path", false},
    {"unknown service", "main", kLocal, "plugin:shell|execute", false},

    // Letter case and malformed names.
    {"command in upper case", "main", kLocal, "plugin:store|GET", false},
    {"service in mixed case", "main", kLocal, "plugin:Store|get", false},
    {"no command part", "main", kLocal, "plugin:store", false},
    {"empty command part", "main", kLocal, "plugin:store|", false},
    {"trailing space", "main", kLocal, "plugin:store|get ", false},
    {"prefix only", "main", kLocal, "plugin:", false},

    // Other windows: service commands refused, own commands pass.
    {"other window, service", "popup", kLocal, "plugin:store|get", false},
    {"window label in other case", "Main", kLocal, "plugin:store|get", false},
    {"window label with suffix", "settings-2", kLocal, "plugin:window|hide", false},
    {"other window, own command", "popup", kLocal, "get_history", true},

    // The program's own commands, not on the list, pass for the embedded pages.
    {"own command from main", "main", kLocal, "get_history", true},
    {"own command from settings", "settings", kLocal, "pin_item", true},
    {"unknown own command reaches the dispatcher", "main", kLocal, "no_such_command", true},

    // Remote origins: everything refused.
    {"remote, service", "main", "https://example.com", "plugin:store|get", false},
    {"remote, own command", "settings", "https://example.com", "get_history", false},
    {"look-alike host", "main", "tovarine://localhost.example.com", "get_history", false},
    {"other scheme, same host", "main", "http://localhost", "plugin:store|get", false},
    {"host with a port", "main", "tovarine://localhost:8080", "get_history", false},
    {"no origin", "main", "", "get_history", false},
};

TEST(CommandGrants, TableOfCalls) {
    for (const GrantCase& c : kCases) {
        SCOPED_TRACE(c.what);
        Outcome allowed = check_page_command(c.window, c.origin, c.command);
        if (c.allowed) {
            // The streamed part is evaluated only when the expectation fails, so error() is not
            // called on a successful outcome.
            EXPECT_TRUE(allowed.ok()) << allowed.error();
        } else {
            // ASSERT and not EXPECT, because the next line reads the error, which is only there
            // after a failure. It ends the whole table at the first wrongly allowed row.
            ASSERT_TRUE(allowed.failed());
            EXPECT_EQ(allowed.error(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

// Adding or removing a granted command means changing the two totals and the matching per-service
// number below; the per-service numbers add up to 111.
TEST(CommandGrants, ExactlyTheListedServiceCommands) {
    const auto& names = granted_service_commands();
    std::set<std::string> unique(names.begin(), names.end());
    EXPECT_EQ(names.size(), 111u);
    // The set has dropped duplicates, so an equal size proves that no name is listed twice.
    EXPECT_EQ(unique.size(), 111u);
    std::map<std::string, int> per_service;
    for (const std::string& name : names) {
        ASSERT_TRUE(name.starts_with("plugin:")) << name;
        auto bar = name.find('|');
        ASSERT_NE(bar, std::string::npos) << name;
        // "plugin:" is 7 characters long, so the service is what lies between there and the bar:
        // in "plugin:store|get" the bar is at 12 and substr(7, 5) gives "store".
        ++per_service[name.substr(7, bar - 7)];
        for (const char* window : {"main", "settings"})
            EXPECT_TRUE(check_page_command(window, kLocal, name).ok()) << name;
        EXPECT_TRUE(check_page_command("main", "https://example.com", name).failed()) << name;
    }
    const std::map<std::string, int> expected = {
        {"app", 8},       {"autostart", 3}, {"clipboard-manager", 2}, {"event", 4},    {"global-shortcut", 3},
        {"image", 5},     {"menu", 22},     {"opener", 2},            {"path", 8},     {"resources", 1},
        {"store", 4},     {"tray", 12},     {"webview", 4},           {"window", 33},
    };
    // Comparing whole maps also catches a service that is missing or one that was not expected,
    // not just a wrong number.
    EXPECT_EQ(per_service, expected);
}

TEST(CommandGrants, OpenerScope) {
    struct UrlCase {
        const char* url;
        bool allowed;
    };
    // Web addresses need the "//" after the scheme, so "https:example.com" is refused, while
    // mailto and tel are accepted without it. The scheme is matched without regard to letter case.
    // Nothing is trimmed first: a leading space is enough for a refusal, as is an empty text.
    const UrlCase cases[] = {
        {"https://example.com/a?b=c", true}, {"http://example.com", true}, {"mailto:someone@example.com", true},
        {"tel:+43123456", true},             {"HTTPS://EXAMPLE.COM", true}, {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},      {"ftp://example.com", false},  {"https:example.com", false},
        {"", false},                          {" https://example.com", false},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        Outcome allowed = check_opener_url(c.url);
        if (c.allowed) {
            EXPECT_TRUE(allowed.ok());
        } else {
            ASSERT_TRUE(allowed.failed());
            // The refused address is repeated in the error exactly as it was passed in; for the
            // empty one the text ends after "url ".
            EXPECT_EQ(allowed.error(), std::string("Not allowed to open url ") + c.url);
        }
    }
}

}  // namespace
}  // namespace tov
