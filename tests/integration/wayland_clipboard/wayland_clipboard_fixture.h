// The fixture of the Wayland clipboard tests: the data-control clipboard behind a fake
// application handle, run on the headless sway desktop, with wl-copy and wl-paste as
// the other applications.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "core/clipboard_watcher.h"
#include "integration/clipboard/x11_test_support.h"
#include "platform/wayland/wayland_clipboard.h"
#include "platform/x11/x11_foreground_app.h"
#include "support/fake_app_handle.h"

namespace tov::testing {

struct WaylandClipboardTest : ::testing::Test {
    FakeAppHandle app;
    std::unique_ptr<platform::WaylandClipboard> clipboard = platform::connect_wayland_clipboard();
    platform::X11ForegroundApp foreground;
    WatcherMemory memory;
    std::vector<Child> children;
    std::filesystem::path scratch;
    int files_made = 0;

    void SetUp() override {
        ASSERT_TRUE(clipboard) << "the compositor offers no data-control protocol";
        app.clipboard_impl = clipboard.get();
        app.foreground_impl = &foreground;
        scratch = app.root / "scratch";
        std::filesystem::create_directories(scratch);
    }

    std::string scratch_file(const std::string& bytes) {
        auto file = scratch / ("bytes" + std::to_string(files_made++));
        write_bytes(file, bytes);
        return file.string();
    }

    // wl-copy takes the selection with these bytes under one type and serves it until
    // another client takes it; the copy is on the clipboard when this returns.
    void wl_copy(const std::string& bytes, const std::string& type = "text/plain;charset=utf-8") {
        const std::uint64_t before = clipboard->change_count().value_or(0);
        children.push_back(spawn({"sh", "-c", "exec wl-copy --foreground --type \"$0\" < \"$1\"", type,
                                  scratch_file(bytes)},
                                 false));
        poll_until([&] { return clipboard->change_count().value_or(0) != before; });
    }
    std::string wl_paste(const std::string& type) {
        return run_output({"wl-paste", "--no-newline", "--type", type});
    }

    bool pass_until(PassOutcome wanted, std::chrono::milliseconds deadline = kDeadline) {
        return poll_until([&] { return clipboard_watch_pass(app, memory) == wanted; }, deadline);
    }
    std::vector<ClipItem> history() {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        return app.shared.state.history.items();
    }
    bool has_entry(const std::string& text) {
        auto items = history();
        return std::any_of(items.begin(), items.end(), [&](const ClipItem& c) { return c.text == text; });
    }
};

}  // namespace tov::testing
