#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/end_program.h"
#include "core/clipboard_watcher.h"
#include "core/history_file.h"
#include "core/ports/foreground_app.h"
#include "core/state_file.h"
#include "core/watcher_stop.h"
#include "fake_services.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/fixed_foreground.h"

namespace tov {
namespace {

using namespace std::chrono_literals;
using testing::FakeAppHandle;

// A save whose ticket was taken before Quit (the data copied under the lock) but that
// is written only afterwards is in the file once end_program returns; the handover
// comes after it.
TEST(EndProgram, WaitsForASaveIssuedRightBeforeQuit) {
    FakeAppHandle app;
    testing::FakeClipboard clipboard;
    app.clipboard_impl = &clipboard;
    const std::filesystem::path path = *app.data_folder / "history.json";
    std::vector<ClipItem> items{ClipItem{7, "saved right before Quit", false, 1, {}}};
    const StateWrite write = take_state_write(app, kHistoryFile, items);
    std::thread late_writer([&] {
        std::this_thread::sleep_for(300ms);
        write_state(write);
    });
    bool handed_over_after_write = false;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(end_program(app, [&] { handed_over_after_write = read_file(path).has_value(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    late_writer.join();
    EXPECT_EQ(parse_history(*read_file(path)), items);
    EXPECT_TRUE(handed_over_after_write);
}

// A write that never comes does not hold the end for ever.
TEST(EndProgram, WaitForWritesIsBounded) {
    FakeAppHandle app;
    StateFileWriter& writer = app.own_run_parts.writer;
    static_cast<void>(state_file_ticket(writer, *app.data_folder / "never-written.json"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(wait_for_state_writes(writer, 200ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // A later write of the same file settles the earlier ticket too.
    ASSERT_TRUE(write_state_file(writer, *app.data_folder / "never-written.json", "x").ok());
    EXPECT_TRUE(wait_for_state_writes(writer, 200ms));
}

// Each run has its own writer: a write still owed in one does not hold the end of another,
// and each end waits for its own.
TEST(EndProgram, WritesOfAnotherRunDoNotHoldTheEnd) {
    FakeAppHandle owing;
    FakeAppHandle other;
    static_cast<void>(state_file_ticket(owing.own_run_parts.writer, *owing.data_folder / "never-written.json"));
    ASSERT_TRUE(write_state_file(other.own_run_parts.writer, *other.data_folder / "written.json", "x").ok());
    EXPECT_TRUE(wait_for_state_writes(other.own_run_parts.writer, 200ms));
    EXPECT_FALSE(wait_for_state_writes(owing.own_run_parts.writer, 200ms));
}

// The watcher ends between passes once asked, without waiting out its pause.
TEST(EndProgram, TheWatcherStopsWhenAsked) {
    FakeAppHandle app;
    testing::FakeClipboard clipboard;
    testing::FixedForeground foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    std::atomic<bool> ended{false};
    WatcherStop stop;
    std::thread watcher([&] {
        watch_clipboard(app, stop);
        ended = true;
    });
    clipboard.text = "seen by a pass";
    const bool passed = [&] {
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard<std::mutex> lock(app.shared.mutex);
                if (app.shared.state.last_text == "seen by a pass") return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }();
    const auto asked = std::chrono::steady_clock::now();
    request_watcher_stop(stop);
    EXPECT_TRUE(wait_for_watcher_end(stop, 2s));
    watcher.join();
    EXPECT_TRUE(passed) << "the watcher made no pass";
    EXPECT_TRUE(ended.load());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
}

// A clipboard whose desktop announces every change: the watcher waits for a change
// alone, and the end of the program ends that wait.
struct AnnouncingClipboard : testing::FakeClipboard {
    std::mutex mutex;
    std::condition_variable woken;
    bool ended = false;
    std::chrono::milliseconds last_limit{0};
    bool announces_every_change() override { return true; }
    void wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) override {
        std::unique_lock<std::mutex> lock(mutex);
        last_limit = limit;
        woken.wait_for(lock, limit, [&] { return ended || changes != seen; });
    }
    void end_waits() override {
        std::lock_guard<std::mutex> lock(mutex);
        ended = true;
        woken.notify_all();
    }
};

TEST(EndProgram, AWatcherWaitingForAnAnnouncedChangeEndsAtOnce) {
    FakeAppHandle app;
    AnnouncingClipboard clipboard;
    testing::FixedForeground foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    clipboard.changes = 1;
    clipboard.text = "seen by a pass";
    std::thread watcher([&] { watch_clipboard(app, app.own_run_parts.watcher); });
    // After the pass that read it, nothing is left for a pass before the next change.
    const bool idle = [&] {
        for (int i = 0; i < 100; ++i) {
            {
                std::lock_guard<std::mutex> lock(clipboard.mutex);
                if (clipboard.last_limit >= 60s) return true;  // only a change ends the wait
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }();
    EXPECT_TRUE(idle) << "the watcher kept waking";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(end_program(app, {}));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    watcher.join();
}

}  // namespace
}  // namespace tov
