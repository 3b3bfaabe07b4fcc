// Owners that never answer, trickle their answer or declare a huge picture, with the
// watcher running as in the program (waits and passes on a thread of its own). After
// each, a normal copy by wl-copy must still be recorded soon, not after the watcher has
// sat out the owner's transfer bounds.
#include "integration/wayland_clipboard/wayland_clipboard_fixture.h"
#include "support/plain_png.h"
#include "support/watcher_thread.h"

namespace tov::testing {
namespace {

struct WaylandHostileOfferTest : WaylandClipboardTest {
    WatcherThread watcher;

    void start_watcher() { watcher.start(app, memory); }
    void TearDown() override { watcher.join(); }

    // The margin is for a loaded two-core machine running the sanitizer build; how fast
    // a copy is recorded is measured by the benchmark.
    void expect_next_copy_recorded(const std::string& what) {
        const std::string text = "normal copy after " + what;
        wl_copy(text);
        EXPECT_TRUE(poll_until([&] { return has_entry(text); }, std::chrono::milliseconds(3000))) << what;
    }
};

TEST_F(WaylandHostileOfferTest, OwnersThatNeverAnswerOrTrickleAreBoundedAndTheNextCopyIsRecorded) {
    start_watcher();
    struct Case {
        const char* name;
        const char* mode;
        std::string type;
        std::string bytes;
    };
    const Case cases[] = {
        {"text never written", "--silent", "text/plain;charset=utf-8", "never sent"},
        {"text trickled", "--trickle", "text/plain;charset=utf-8", std::string(200, 't')},
        {"a picture never written", "--silent", "image/png", plain_png(16, 16)},
        {"a picture trickled", "--trickle", "image/png", plain_png(64, 64)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child owner = spawn({TOV_WAYLAND_OFFER_CLIENT, c.mode, c.type, scratch_file(c.bytes)}, true);
        // The owner is ready, and the watcher has asked it and waits for it. The watcher
        // may ask before the owner has said it is ready.
        ASSERT_TRUE(owner.wait_for_lines({"ready", "asked " + c.type}));
        expect_next_copy_recorded(c.name);
    }
    // Nothing of the hostile owners was recorded.
    for (const ClipItem& item : history()) EXPECT_EQ(item.text.rfind("normal copy after ", 0), 0u) << item.text;
    EXPECT_EQ(history().size(), 4u);
}

TEST_F(WaylandHostileOfferTest, AHugeDeclaredPictureIsNotDecodedAndTheNextCopyIsRecorded) {
    // 9000 x 9000 pixels declared in a small file: over the pixel bound, refused from
    // its header alone.
    Child owner = spawn({TOV_WAYLAND_OFFER_CLIENT, "image/png", scratch_file(plain_png(9000, 9000))}, true);
    ASSERT_TRUE(owner.wait_for_line("ready"));
    ASSERT_TRUE(pass_until(PassOutcome::Empty));
    EXPECT_TRUE(history().empty());
    start_watcher();
    expect_next_copy_recorded("a huge picture");
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(WaylandHostileOfferTest, AnOwnerThatDoesNotAnswerIsLeftToTheNextPassAndAskedAgain) {
    // An owner that answers nothing in its time may be busy: the pass leaves it to the
    // next one rather than calling the clipboard empty.
    const std::uint64_t before = clipboard->change_count().value_or(0);
    Child owner = spawn({TOV_WAYLAND_OFFER_CLIENT, "--silent", "text/plain", scratch_file("late")}, true);
    ASSERT_TRUE(owner.wait_for_line("ready"));
    ASSERT_TRUE(poll_until([&] { return clipboard->change_count().value_or(0) != before; }));
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unanswered);
    EXPECT_TRUE(clipboard->last_read_unanswered());
    EXPECT_TRUE(owner.wait_for_line("asked text/plain"));
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unanswered);
    EXPECT_TRUE(owner.wait_for_line("asked text/plain"));
    EXPECT_TRUE(history().empty());
}

}  // namespace
}  // namespace tov::testing
