// The watcher with a clipboard that reports when it changes: unchanged content is not
// read again; and the program's own writes, failed ones and overlapping pastes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/clipboard_watcher.h"
#include "core/clipboard_write.h"
#include "core/ports/foreground_app.h"
#include "core/ports/key_sender.h"
#include "core/watcher_stop.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/watcher_fixture.h"
#include "support/outcome_text.h"

namespace tov {
namespace {

struct WatcherChanges : testing::WatcherFixture<> {
    void SetUp() override {
        WatcherFixture::SetUp();
        clipboard.changes = 1;
    }
    // The clipboard gets a new owner with this text.
    void copy(std::optional<std::string> text) {
        clipboard.text = std::move(text);
        clipboard.identity = "owner-" + std::to_string(++*clipboard.changes);
    }
};

TEST_F(WatcherChanges, ContentIsReadOnceUntilTheClipboardChanges) {
    const std::string too_long(100001, 'x');
    struct Case {
        std::optional<std::string> text;
        PassOutcome first;
    } cases[] = {
        {"a", PassOutcome::Added},
        {too_long, PassOutcome::TooLong},
        {std::nullopt, PassOutcome::Empty},
        {"b", PassOutcome::Added},
        {"a", PassOutcome::Recopied},
        {"a", PassOutcome::Unchanged},  // the same text again from a new owner
    };
    for (auto& c : cases) {
        copy(c.text);
        EXPECT_EQ(clipboard_watch_pass(app, memory), c.first);
        int reads = clipboard.reads;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Idle);
        EXPECT_EQ(clipboard.reads, reads) << "read again while unchanged";
    }
    // Content that changes without a new owner is not seen: only a change is looked at.
    clipboard.text = "unseen";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Idle);
    EXPECT_EQ(history().size(), 2u);
}

TEST_F(WatcherChanges, ContentOfASilentOwnerIsAskedForAgain) {
    struct Case {
        const char* name;
        bool secret;
        bool excluded_before;  // copied while an excluded application had the focus
        std::size_t recorded;  // entries once the owner answers
    } cases[] = {
        {"a plain copy", false, false, 1},
        {"a copy marked secret", true, false, 0},
        {"a copy made in an excluded application", false, true, 0},
    };
    for (auto& c : cases) {
        WatcherMemory fresh;
        memory = std::move(fresh);
        {
            std::lock_guard<std::mutex> lock(app.shared.mutex);
            app.shared.state = AppState{};
            app.shared.state.excluded_apps = {"keepass"};
        }
        foreground.path = c.excluded_before ? "/usr/bin/keepassxc" : "/usr/bin/gedit";
        copy(std::string("from a busy owner: ") + c.name);
        clipboard.secret = c.secret;
        clipboard.silent = true;
        if (c.excluded_before) {
            EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Excluded) << c.name;
            foreground.path = "/usr/bin/gedit";
        }
        for (int i = 0; i < 3; ++i) {
            int reads = clipboard.reads;
            EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unanswered) << c.name;
            EXPECT_LE(clipboard.reads, reads + 1) << c.name << ": asked on after no answer";
        }
        clipboard.silent = false;
        for (int i = 0; i < 3; ++i) clipboard_watch_pass(app, memory);
        EXPECT_EQ(history().size(), c.recorded) << c.name;
        clipboard.secret = false;
    }
}

// A clipboard that tells which wait the watcher chose, and returns at once.
struct WaitRecorder : testing::FakeClipboard {
    WaitRecorder() { announces = true; }
    std::vector<std::chrono::milliseconds> limits;
    void wait_for_change(std::optional<std::uint64_t>, std::chrono::milliseconds limit) override {
        limits.push_back(limit);
    }
};

struct WatcherWait : testing::WatcherFixture<WaitRecorder> {
    void SetUp() override {
        WatcherFixture::SetUp();
        clipboard.changes = 1;
    }
    // The wait the watcher chooses before its next pass.
    std::chrono::milliseconds next_wait() {
        wait_for_next_pass(app, memory);
        return clipboard.limits.back();
    }
};

TEST_F(WatcherWait, WhereEveryChangeIsAnnouncedTheWatcherWaitsForTheNextOneAlone) {
    using namespace std::chrono_literals;
    EXPECT_EQ(next_wait(), 500ms) << "before any pass";
    clipboard.text = "a";
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    EXPECT_EQ(next_wait(), 60s) << "the content was looked at: only a change ends the wait";
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.skip_next_capture = true;
    }
    EXPECT_EQ(next_wait(), 500ms) << "a skip waits to be taken";
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Skipped);
    ++*clipboard.changes;
    clipboard.silent = true;
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unanswered);
    EXPECT_EQ(next_wait(), 500ms) << "the owner is asked again";
    clipboard.silent = false;
    clipboard.text = "b";
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    EXPECT_EQ(next_wait(), 60s);
    clipboard.announces = false;
    EXPECT_EQ(next_wait(), 500ms) << "a desktop that may miss a change";
}

// An application that keeps the clipboard may change what it holds with no new owner
// (Tk copies again into the clipboard it holds): its content is read again, first 2 s
// after a read, then at gaps that double to 60 s while nothing new is found; a change or
// a new entry starts the gaps over.
TEST_F(WatcherWait, ContentKeptByAnotherApplicationIsReadAgainAtGrowingGaps) {
    using namespace std::chrono_literals;
    clipboard.other_owner = true;
    // A pass when the wait has run out.
    const auto after_wait = [&] {
        memory.reread_at = std::chrono::steady_clock::now();
        return clipboard_watch_pass(app, memory);
    };
    const auto near = [](std::chrono::milliseconds got, std::chrono::milliseconds want) {
        return got <= want && got > want - 200ms;
    };
    clipboard.text = "first copy";
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    EXPECT_PRED2(near, next_wait(), 2000ms);
    int reads = clipboard.reads;
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Idle) << "not before its time";
    EXPECT_EQ(clipboard.reads, reads);
    for (auto gap : {4000ms, 8000ms, 16000ms, 32000ms, 60000ms, 60000ms}) {
        EXPECT_EQ(after_wait(), PassOutcome::Unchanged);
        EXPECT_PRED2(near, next_wait(), gap);
    }
    EXPECT_GT(clipboard.reads, reads) << "read again";
    clipboard.text = "copied again into the same clipboard";
    EXPECT_EQ(after_wait(), PassOutcome::Added);
    EXPECT_PRED2(near, next_wait(), 2000ms) << "a new entry starts the gaps over";
    EXPECT_EQ(after_wait(), PassOutcome::Unchanged);
    EXPECT_PRED2(near, next_wait(), 4000ms);
    ++*clipboard.changes;
    clipboard.text = "a new owner";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    EXPECT_PRED2(near, next_wait(), 2000ms);

    // A refusal is asked again in the same way (an owner that refuses while it starts).
    ++*clipboard.changes;
    clipboard.text.reset();
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Empty);
    EXPECT_PRED2(near, next_wait(), 2000ms);
    clipboard.text = "served once it is ready";
    EXPECT_EQ(after_wait(), PassOutcome::Added);

    // A picture is not fetched again; a text is still looked for.
    ++*clipboard.changes;
    clipboard.text.reset();
    clipboard.image_bmp = std::string(64, 'p');
    clipboard_watch_pass(app, memory);
    reads = clipboard.reads;
    EXPECT_EQ(after_wait(), PassOutcome::Unchanged);
    EXPECT_EQ(clipboard.reads, reads + 1) << "the text alone";
    clipboard.text = "a text in place of the picture";
    EXPECT_EQ(after_wait(), PassOutcome::Added);

    // The clipboard is ours, or nobody's: only a change can bring anything new.
    clipboard.other_owner = false;
    ++*clipboard.changes;
    clipboard.text = "ours";
    clipboard.image_bmp.reset();
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    EXPECT_EQ(next_wait(), 60s);
    EXPECT_FALSE(memory.reread_at.has_value());
}

TEST_F(WatcherChanges, WithoutAChangeCountEveryPassReads) {
    clipboard.changes.reset();
    clipboard.text = "a";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    int reads = clipboard.reads;
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unchanged);
    EXPECT_GT(clipboard.reads, reads);
}

TEST_F(WatcherChanges, SkipIsTakenAndACopyAfterOurWriteIsStillRecorded) {
    copy("old");
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    // Our own write: no change seen yet, the skip is still taken by the next pass.
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "ours")), std::nullopt);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Skipped);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Idle);
    // Our write, then the user's copy before any pass: the skip pass reads nothing, the
    // next one records the copy.
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "ours again")), std::nullopt);
    copy("the user's copy");
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Skipped);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    EXPECT_EQ(history().back().text, "the user's copy");
}

TEST_F(WatcherChanges, StalePassLooksAgain) {
    copy("old content");
    clipboard.during_text_read = [&] {
        write_to_clipboard(app, app.shared, "picked entry");
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.skip_next_capture = false;
    };
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Stale);
    clipboard.during_text_read = nullptr;
    // No new owner was reported yet, but what was read is not trusted: it is read again
    // (and is now the program's own text).
    int reads = clipboard.reads;
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unchanged);
    EXPECT_GT(clipboard.reads, reads);
    EXPECT_TRUE(history().empty());
}

TEST_F(WatcherChanges, CopyInAnExcludedApplicationStaysWithheld) {
    app.shared.state.excluded_apps = {"keepass"};
    foreground.path = "/usr/bin/keepassxc";
    copy("hunter2");
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Excluded);
    foreground.path = "/usr/bin/gedit";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Idle);
    EXPECT_TRUE(history().empty());
    copy("next copy");
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    EXPECT_EQ(history().size(), 1u);
}

// The watcher's slow wait ends the moment the end asks for it, as end_program does.
TEST_F(WatcherChanges, AStopEndsTheSlowWait) {
    clipboard.announces = true;
    copy("a");
    WatcherStop stop;
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
        watch_clipboard(app, stop);
        ended = true;
    });
    // Settled: the watcher waits for the next change, up to 60 s.
    for (int i = 0; i < 100 && history().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(history().size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const auto asked = std::chrono::steady_clock::now();
    request_watcher_stop(stop);
    clipboard.end_waits();
    EXPECT_TRUE(wait_for_watcher_end(stop, std::chrono::seconds(4)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(1));
    watcher.join();
    EXPECT_TRUE(ended.load());
}

TEST_F(WatcherChanges, FailedWriteLeavesNoMark) {
    copy("before");
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    clipboard.write_error = "Failed to write the clipboard";
    EXPECT_EQ(error_of(write_to_clipboard(app, app.shared, "wanted")), clipboard.write_error);
    EXPECT_EQ(error_of(paste_item(app, app.shared, "wanted")), clipboard.write_error);
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        EXPECT_FALSE(app.shared.state.skip_next_capture);
        EXPECT_EQ(app.shared.state.last_text, "before");
        EXPECT_EQ(app.shared.state.paste_count, 1u);  // the paste was asked for
    }
    EXPECT_TRUE(app.window_ops.empty());
    // The user then copies that very text: it is recorded by the next pass.
    copy("wanted");
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    EXPECT_EQ(history().back().text, "wanted");
}

TEST(OwnWriteMark, FailedWriteTakesBackOnlyItsOwnMark) {
    struct Case {
        const char* name;
        std::function<void(AppState&)> meanwhile;
        bool skip_after;
        std::string last_text_after;
    } cases[] = {
        {"nothing else happened", [](AppState&) {}, false, "before"},
        {"another write was marked", [](AppState& s) { mark_own_clipboard_write(s, "second"); }, true, "second"},
        {"a copy was recorded", [](AppState& s) { s.last_text = "copied"; }, true, "copied"},
        {"a pass took the skip", [](AppState& s) { s.skip_next_capture = false; }, false, "before"},
    };
    for (auto& c : cases) {
        AppState state;
        state.last_text = "before";
        OwnWriteMark mark = mark_own_clipboard_write(state, "failing");
        c.meanwhile(state);
        unmark_failed_clipboard_write(state, mark, "failing");
        EXPECT_EQ(state.skip_next_capture, c.skip_after) << c.name;
        EXPECT_EQ(state.last_text, c.last_text_after) << c.name;
    }
    // A skip still pending from an earlier write stays pending.
    AppState state;
    state.skip_next_capture = true;
    OwnWriteMark mark = mark_own_clipboard_write(state, "failing");
    unmark_failed_clipboard_write(state, mark, "failing");
    EXPECT_TRUE(state.skip_next_capture);
}

// Holds each keystroke until the test lets it go.
struct GatedKeys : ports::KeySender {
    std::mutex m;
    std::condition_variable cv;
    int sent = 0;
    int released = 0;
    void send_paste_keystroke() override {
        std::unique_lock<std::mutex> lock(m);
        int mine = sent++;
        cv.notify_all();
        cv.wait(lock, [&] { return released > mine; });
    }
    void wait_sent(int n) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return sent >= n; });
    }
    void release_one() {
        std::lock_guard<std::mutex> lock(m);
        ++released;
        cv.notify_all();
    }
};

TEST(PastingFlag, OverlappingPastesKeepItUntilTheLastEnds) {
    GatedKeys keys;
    PasteKeystrokes pastes;
    std::thread first([&] { run_paste_keystrokes(keys, pastes); });
    keys.wait_sent(1);
    std::thread second([&] { run_paste_keystrokes(keys, pastes); });
    keys.wait_sent(2);
    keys.release_one();
    first.join();  // the first paste has ended, the second is still sending
    EXPECT_NE(pastes.sending.load(), 0u);
    keys.release_one();
    second.join();
    EXPECT_EQ(pastes.sending.load(), 0u);
}

}  // namespace
}  // namespace tov
