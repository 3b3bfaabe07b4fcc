// The watcher's pass on in-memory doubles: the program's handle, a clipboard (the fake by
// default) and the foreground application's path, as the watcher tests set them up.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/clipboard_watcher.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/fixed_foreground.h"

namespace tov::testing {

template <class Clipboard = FakeClipboard>
struct WatcherFixture : ::testing::Test {
    FakeAppHandle app;
    Clipboard clipboard;
    FixedForeground foreground;
    WatcherMemory memory;
    void SetUp() override {
        app.clipboard_impl = &clipboard;
        app.foreground_impl = &foreground;
    }
    std::vector<ClipItem> history() {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        return app.shared.state.history.items();
    }
};

}  // namespace tov::testing
