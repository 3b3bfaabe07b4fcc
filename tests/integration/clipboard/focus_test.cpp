/*
 * Checks the parts of capture and paste that depend on which window has the focus or on what the
 * clipboard's owner offers beside the text. A small test program plays the other side: as a
 * focused window that prints what its field receives, or as an owner that serves several targets
 * at once. It reports its progress in lines on its output, and the tests wait for these and for
 * the X server to catch up before they run a watcher pass.
 */
#include "integration/clipboard/clipboard_fixture.h"

#include "platform/clipboard/file_uri.h"
#include "support/outcome_text.h"

namespace tov::testing {
namespace {

// The test window under a name of the test's choosing, focused.
Child start_window(const std::filesystem::path& folder, const std::string& name, ClipboardTest& t) {
    auto exe = folder / name;
    // The application's name is taken from its executable, so a copy under another file name poses
    // as another application. copy_file fails if the target exists, so a name can be used once per
    // folder.
    std::filesystem::copy_file(TOV_TEST_WINDOW, exe);
    std::filesystem::permissions(exe, std::filesystem::perms::owner_all);
    Child c = spawn({exe.string(), "field"}, true);
    EXPECT_TRUE(c.wait_for_line("READY"));
    // READY does not yet mean focused. Without this wait a paste or a pass could still meet the
    // window that had the focus before.
    EXPECT_TRUE(poll_until([&] { return foreground_app_name(t.app) == std::optional<std::string>(name); }));
    return c;
}

TEST_F(ClipboardTest, PasteReachesTheFocusedWindow) {
    Child window = start_window(scratch, "tovpastetarget", *this);
    const std::string text = "pasted ✓ from the history";
    ASSERT_EQ(error_of(paste_item(app, app.shared, text)), std::nullopt);
    EXPECT_EQ(app.window_ops, (std::vector<std::pair<std::string, std::string>>{{"hide", "main"}}));
    EXPECT_EQ(app.shared.state.paste_count, 1u);
    bool pasted = false;
    // Reads past other lines, such as a field that is still incomplete, until the whole text shows
    // up, or until the output ends.
    while (auto line = window.read_line())
        if (*line == "TEXT:" + text) {
            pasted = true;
            break;
        }
    EXPECT_TRUE(pasted);
    EXPECT_TRUE(poll_until([&] { return app.own_run_parts.pastes->sending.load() == 0; }));
    // The watcher does not record the program's own paste.
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Skipped);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unchanged);
}

TEST_F(ClipboardTest, CopiesWhileAnExcludedAppHasTheFocusAreNotCaptured) {
    // The entry is shorter than the name "tovexcludedapp" used below: an excluded name matches as
    // part of an application's name.
    app.shared.state.excluded_apps = {"excludedapp"};
    Child window = start_window(scratch, "tovexcludedapp", *this);
    xclip_copy("copied inside the excluded app");
    // The next pass is run just once, so the copy has to be on the clipboard by then, while the
    // excluded window still has the focus.
    ASSERT_TRUE(poll_until([&] { return xclip_read() == "copied inside the excluded app"; }));
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Excluded);

    // The focus moves on, the copy is still on the clipboard: it stays unrecorded, and
    // is not even read again.
    window.stop();
    ASSERT_TRUE(poll_until([&] { return foreground_app_name(app) != std::optional<std::string>("tovexcludedapp"); }));
    EXPECT_TRUE(settles_without_recording());
    EXPECT_TRUE(history().empty());

    xclip_copy("copied elsewhere");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].text, "copied elsewhere");
}

TEST_F(ClipboardTest, CopiesMarkedSecretByAPasswordManagerAreNotCaptured) {
    Child owner = spawn({TOV_TEST_WINDOW, "own", "UTF8_STRING=correct horse battery staple",
                         "x-kde-passwordManagerHint=secret"},
                        true);
    ASSERT_TRUE(owner.wait_for_line("OWNING"));
    ASSERT_TRUE(poll_until([&] { return clipboard.read_text() == std::optional<std::string>("correct horse battery staple"); }));
    EXPECT_TRUE(clipboard.has_secret_hint());
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Secret);
    EXPECT_TRUE(settles_without_recording());
    EXPECT_TRUE(history().empty());
    // The secret must leave no trace: neither in the last text nor, as the next check shows, in a
    // history file.
    EXPECT_EQ(last_text(), "");
    EXPECT_FALSE(std::filesystem::exists(*app.data_folder / "history.json"));

    // The refusal holds for that one content only; the next copy without the hint is recorded.
    xclip_copy("an ordinary copy");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    EXPECT_EQ(history().back().text, "an ordinary copy");
}

TEST_F(ClipboardTest, AHintOtherThanSecretDoesNotStopTheCapture) {
    Child owner = spawn({TOV_TEST_WINDOW, "own", "UTF8_STRING=an ordinary password", "x-kde-passwordManagerHint=public"},
                        true);
    ASSERT_TRUE(owner.wait_for_line("OWNING"));
    // The value of the hint decides, not its presence: "public" is captured where "secret" is not.
    EXPECT_FALSE(clipboard.has_secret_hint());
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    EXPECT_EQ(history().back().text, "an ordinary password");
}

TEST_F(ClipboardTest, ACopyFromAFileManagerIsAFileListNotText) {
    auto file = scratch / "report.pdf";
    write_bytes(file, "%PDF");
    // Offers the same file in three forms. The file list has to win over the plain path in
    // UTF8_STRING, and the leading "copy" line must not end up in the entry.
    Child owner = spawn({TOV_TEST_WINDOW, "own", "x-special/gnome-copied-files=copy\n" + platform::path_to_file_uri(file.string()),
                         "text/uri-list=" + platform::path_to_file_uri(file.string()) + "\r\n",
                         "UTF8_STRING=" + file.string()},
                        true);
    ASSERT_TRUE(owner.wait_for_line("OWNING"));
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    EXPECT_EQ(history().back().text, "[Files]\n" + file.string());
}

}  // namespace
}  // namespace tov::testing
