// The watcher over the compositor's clipboard with XWayland's beside it: each copy is
// recorded once whichever side it came from and however the compositor passes it on,
// the program's own write and the Wayland copy the compositor puts in place of an X11
// one are not taken for copies, and a change on either side ends the watcher's wait.
#include "platform/wayland/clipboard_with_xwayland.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/clipboard_watcher.h"
#include "core/clipboard_write.h"
#include "core/ports/foreground_app.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/fixed_foreground.h"

namespace tov {
namespace {

using namespace std::chrono_literals;

// A new owner of one side; the count moves under the fake's lock, which its
// followers read from their threads.
void new_owner(testing::FakeClipboard& side, std::optional<std::string> text) {
    std::lock_guard<std::mutex> lock(side.wait_mutex);
    side.text = std::move(text);
    ++*side.changes;
    side.wait_changed.notify_all();
}

struct Sides {
    testing::FakeClipboard wayland;
    testing::FakeClipboard xwayland;
    // Whether an X11 application (not the compositor) owns XWayland's clipboard.
    std::atomic<bool> x11_application{false};
    Sides() {
        wayland.changes = 1;
        wayland.announces = true;
        xwayland.changes = 1;
        xwayland.announces = true;
    }
    void wayland_copy(const std::string& text) { new_owner(wayland, text); }
    void x11_copy(const std::string& text) {
        x11_application = true;
        xwayland.other_owner = true;
        new_owner(xwayland, text);
    }
    // The compositor taking XWayland's clipboard with its own content.
    void compositor_takes_x11(const std::string& text) {
        x11_application = false;
        xwayland.other_owner = true;
        new_owner(xwayland, text);
    }
};

struct ClipboardWithXWaylandTest : ::testing::Test {
    Sides sides;
    platform::ClipboardWithXWayland both{sides.wayland, sides.xwayland, [this] { return sides.x11_application.load(); }};
    testing::FakeAppHandle app;
    testing::FixedForeground foreground;
    WatcherMemory memory;
    void SetUp() override {
        app.clipboard_impl = &both;
        app.foreground_impl = &foreground;
    }
    std::vector<std::string> history() {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        std::vector<std::string> out;
        for (const ClipItem& item : app.shared.state.history.items()) out.push_back(item.text);
        return out;  // the oldest first
    }
    // Two passes: the one the change calls for, and one more that must find nothing.
    void passes() {
        clipboard_watch_pass(app, memory);
        EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Idle);
    }
};

TEST_F(ClipboardWithXWaylandTest, EachCopyIsRecordedOnceWhereverItCameFrom) {
    struct Step {
        const char* what;
        std::function<void(Sides&)> act;
        std::vector<std::string> history;  // the oldest first
    };
    const std::vector<Step> steps = {
        {"an X11 copy the compositor does not pass on", [](Sides& s) { s.x11_copy("x1"); }, {"x1"}},
        {"a second one", [](Sides& s) { s.x11_copy("x2"); }, {"x1", "x2"}},
        {"the compositor passes the X11 copy on to its clipboard", [](Sides& s) { s.wayland_copy("x2"); },
         {"x1", "x2"}},
        {"a Wayland copy", [](Sides& s) { s.wayland_copy("w1"); }, {"x1", "x2", "w1"}},
        {"the compositor passes the Wayland copy on to XWayland", [](Sides& s) { s.compositor_takes_x11("w1"); },
         {"x1", "x2", "w1"}},
        {"both at once: a Wayland copy and its passing on",
         [](Sides& s) {
             s.wayland_copy("w2");
             s.compositor_takes_x11("w2");
         },
         {"x1", "x2", "w1", "w2"}},
        {"an X11 copy again", [](Sides& s) { s.x11_copy("x3"); }, {"x1", "x2", "w1", "w2", "x3"}},
        {"an X11 window takes the focus: the compositor puts its own w2 in place of x3",
         [](Sides& s) { s.compositor_takes_x11("w2"); }, {"x1", "x2", "w1", "w2", "x3"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(sides);
        passes();
        EXPECT_EQ(history(), step.history);
    }
}

TEST_F(ClipboardWithXWaylandTest, WhatTheCompositorPutsInPlaceOfAnX11CopyIsNotReadAgainLater) {
    sides.wayland_copy("w");
    passes();
    sides.x11_copy("x");
    passes();
    ASSERT_TRUE(memory.reread_at) << "an X11 application holds the clipboard: its content is read again later";
    sides.compositor_takes_x11("w");
    passes();
    memory.reread_at = std::chrono::steady_clock::now();
    clipboard_watch_pass(app, memory);
    EXPECT_EQ(history(), (std::vector<std::string>{"w", "x"}));
    EXPECT_FALSE(memory.reread_at) << "nothing to read again";
}

TEST_F(ClipboardWithXWaylandTest, TheProgramsOwnWriteIsNotRecordedFromEitherSide) {
    sides.x11_copy("x");
    passes();
    sides.wayland_copy("w");
    passes();
    // The entry written goes to the compositor's clipboard, which passes it on to XWayland.
    ASSERT_TRUE(write_to_clipboard(app, app.shared, "x").ok());
    EXPECT_EQ(sides.wayland.written, std::vector<std::string>{"text:x"});
    EXPECT_TRUE(sides.xwayland.written.empty());
    new_owner(sides.wayland, "x");
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Skipped);
    sides.compositor_takes_x11("x");
    passes();
    EXPECT_EQ(history(), (std::vector<std::string>{"x", "w"}));
}

TEST_F(ClipboardWithXWaylandTest, AChangeOnEitherSideEndsTheWait) {
    struct Case {
        const char* what;
        std::function<void(Sides&)> change;
    };
    const std::vector<Case> cases = {
        {"an X11 copy", [](Sides& s) { s.x11_copy("x"); }},
        {"a Wayland copy", [](Sides& s) { s.wayland_copy("w"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<std::uint64_t> seen = both.change_count();
        std::thread change([&] {
            std::this_thread::sleep_for(50ms);
            c.change(sides);
        });
        const auto start = std::chrono::steady_clock::now();
        both.wait_for_change(seen, 20s);
        change.join();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        EXPECT_NE(both.change_count(), seen);
    }
    std::thread stop([&] {
        std::this_thread::sleep_for(50ms);
        both.end_waits();
    });
    const auto start = std::chrono::steady_clock::now();
    both.wait_for_change(both.change_count(), 20s);
    stop.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "end_waits ends the wait";
}

}  // namespace
}  // namespace tov
