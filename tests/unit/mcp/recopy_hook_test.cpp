// The watcher's re-copy of a hidden entry keeps it hidden, through the hook the MCP
// server gives the watcher.
#include <gtest/gtest.h>

#include "core/clipboard_watcher.h"
#include "core/ports/foreground_app.h"
#include "core/state_file.h"
#include "mcp/mcp_hidden.h"
#include "support/fake_app_handle.h"
#include "support/fixed_foreground.h"
#include "support/text_clipboard.h"

using namespace tov;
using tov::testing::FakeAppHandle;
using tov::testing::FixedForeground;
using tov::testing::TextClipboard;

TEST(McpRecopyHook, ReCopiedHiddenEntryStaysHidden) {
    FakeAppHandle app;
    TextClipboard clipboard;
    FixedForeground foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.history.replace({{5, "my private note", false, 1, {}}, {6, "other", false, 2, {}}});
        app.shared.state.next_id = 7;
        app.shared.state.last_text = "other";
        app.shared.state.mcp_hidden_ids = {5};
    }
    WatcherMemory memory;
    memory.on_recopy = mcp_hidden_recopy_hook(app);

    clipboard.text = "my private note";
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Recopied);
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        EXPECT_EQ(app.shared.state.history.items().back().id, 7u);
        EXPECT_EQ(app.shared.state.mcp_hidden_ids, (std::set<std::uint64_t>{5, 7}));
        EXPECT_FALSE(is_visible_to_mcp(app.shared.state, app.shared.state.history.items().back()));
    }
    EXPECT_EQ(read_file(*app.data_folder / "mcp_hidden.json"), "[5,7]");

    // A visible entry copied again stays visible, and the file is not touched.
    clipboard.text = "other";
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        // Moved in whole: GCC 12 at -O3 warns falsely of an overlapping copy for "= \"x\"".
        app.shared.state.last_text = std::string(1, 'x');
    }
    ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Recopied);
    std::lock_guard<std::mutex> lock(app.shared.mutex);
    EXPECT_EQ(app.shared.state.mcp_hidden_ids, (std::set<std::uint64_t>{5, 7}));
}
