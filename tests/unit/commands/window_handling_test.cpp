/*
 * Checks the toggle of the main window, the opening of the settings window and which links are let
 * through, all against a fake app handle. The handle holds the state a command asks about (windows
 * for those that exist, visible for those shown) and records what the command does in window_ops,
 * as pairs of operation and window name. A test sets that state, calls the command and compares
 * the whole list, so an extra or misplaced operation fails too. The link tests plug in a fake
 * opener that keeps the links it is handed.
 */
#include <gtest/gtest.h>

#include "commands/window_handling.h"
#include "fake_services.h"
#include "support/fake_app_handle.h"
#include "support/outcome_text.h"

namespace tov {
namespace {

using Ops = std::vector<std::pair<std::string, std::string>>;

TEST(ToggleMainWindow, ShowsAndFocusesThenHidesEachAsOneStep) {
    testing::FakeAppHandle app;
    toggle_main_window(app);
    EXPECT_EQ(app.window_ops, (Ops{{"show", "main"}, {"focus", "main"}}));
    toggle_main_window(app);
    // The list is not cleared between the toggles: the first two pairs are left from the first
    // one, and the second adds a single hide.
    EXPECT_EQ(app.window_ops, (Ops{{"show", "main"}, {"focus", "main"}, {"hide", "main"}}));
    // The questions and the show, focus or hide of each toggle are one step of the loop.
    EXPECT_EQ(app.window_steps, 2);
    EXPECT_EQ(app.ops_outside_steps, 0);
}

TEST(ToggleMainWindow, DoesNothingWhileSettingsIsVisible) {
    testing::FakeAppHandle app;
    // Main is visible too, so a toggle that asked about main alone would hide it here and leave a
    // pair in the list.
    app.visible = {"settings", "main"};
    toggle_main_window(app);
    EXPECT_TRUE(app.window_ops.empty());
}

TEST(ToggleMainWindow, MissingWindowsAreNoError) {
    testing::FakeAppHandle app;
    app.windows = {"settings"};
    toggle_main_window(app);
    EXPECT_TRUE(app.window_ops.empty());
    app.windows = {"main"};  // no settings window: the toggle still works
    toggle_main_window(app);
    EXPECT_EQ(app.window_ops, (Ops{{"show", "main"}, {"focus", "main"}}));
}

TEST(OpenSettings, ShowsAndFocusesTheExistingWindow) {
    testing::FakeAppHandle app;
    open_settings(app);
    EXPECT_EQ(app.window_ops, (Ops{{"show", "settings"}, {"focus", "settings"}}));
}

TEST(OpenSettings, BuildsTheReplacementWhenGone) {
    testing::FakeAppHandle app;
    app.windows = {"main"};
    open_settings(app);
    EXPECT_EQ(app.window_ops, (Ops{{"build", "settings"}}));
}

TEST(OpenUrl, OnlyWebMailAndTelephoneLinksReachTheOpener) {
    struct Case {
        const char* url;
        bool opened;
    };
    // The scheme is compared whole and without regard to case: HtTp passes, while httpx, a bare
    // https without its colon and a scheme with a space before or inside it are refused.
    const Case cases[] = {
        {"https://example.org/a?b=c", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"HtTp://x", true},
        {"mailto:someone@example.org", true},
        {"MAILTO:someone@example.org", true},
        {"tel:+49301234", true},
        {"file:///usr/share/applications/xterm.desktop", false},
        {"FILE:///tmp/run.sh", false},
        {"/tmp/run.sh", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org", false},
        {"smb://server/share", false},
        {"httpx://example.org", false},
        {" https://example.org", false},
        {"https", false},
        {"", false},
        {":https://x", false},
        {"ht tp://x", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        testing::FakeAppHandle app;
        testing::FakeUrlOpener opener;
        app.url_opener_impl = &opener;
        EXPECT_EQ(open_url(c.url, app).ok(), c.opened);
        if (c.opened) {
            EXPECT_EQ(opener.opened, std::vector<std::string>{c.url});  // unchanged
        } else {
            EXPECT_TRUE(opener.opened.empty());
        }
    }
}

TEST(OpenUrl, AnswersTheOpenersError) {
    testing::FakeAppHandle app;
    testing::FakeUrlOpener opener;
    opener.fail_with = "No application is registered as handling this file";
    app.url_opener_impl = &opener;
    EXPECT_EQ(error_of(open_url("https://example.org", app)), "No application is registered as handling this file");
}

TEST(GetVersion, IsTheConstant) { EXPECT_EQ(get_version(), "0.4.0"); }

}  // namespace
}  // namespace tov
