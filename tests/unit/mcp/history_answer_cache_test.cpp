// The encoded answer of "get_history" is made once and shared until the history changes;
// every kind of change (the watcher, a page command, an MCP tool) drops it, so the next
// answer holds the change.
#include <gtest/gtest.h>

#include <functional>

#include "core/clipboard_watcher.h"
#include "core/history_file.h"
#include "core/history_ops.h"
#include "core/list_orders.h"
#include "core/ports/foreground_app.h"
#include "mcp/tool_call.h"
#include "support/fake_app_handle.h"
#include "support/fixed_foreground.h"
#include "support/page_command.h"
#include "support/text_clipboard.h"

using namespace tov;
using tov::testing::FakeAppHandle;
using tov::testing::dispatch_command;
using tov::testing::FixedForeground;
using tov::testing::TextClipboard;

namespace {

struct Env {
    FakeAppHandle app;
    TextClipboard clipboard;
    FixedForeground foreground;
    WatcherMemory memory;
};

std::string page_answer(Env& env) {
    CommandResult r = dispatch_command(env.app, "get_history", nlohmann::json::object());
    EXPECT_TRUE(r.ok && r.json_text);
    return r.json_text ? *r.json_text : "";
}

// What the page must be answered: the history as it is now, pinned entries first, then
// newest first.
std::string expected_answer(Env& env) {
    std::vector<ClipItem> items;
    {
        std::lock_guard<std::mutex> lock(env.app.shared.mutex);
        items = env.app.shared.state.history.items();
    }
    std::vector<const ClipItem*> order;
    for (const ClipItem& item : items) order.push_back(&item);
    sort_clips_pinned_newest(order);
    return history_to_json_ordered(order);
}

nlohmann::json tool(Env& env, const char* name, nlohmann::json arguments) {
    Json params = {{"name", name}, {"arguments", std::move(arguments)}};
    return call_tool(env.app, env.app.shared, params).result;
}

struct Change {
    const char* kind;
    std::function<void(Env&)> make;
};

}  // namespace

TEST(HistoryAnswerCache, EachKindOfChangeDropsTheEncodedAnswer) {
    const std::vector<Change> changes = {
        {"watcher: new entry", [](Env& e) { e.clipboard.text = "fresh copy"; clipboard_watch_pass(e.app, e.memory); }},
        {"watcher: re-copy", [](Env& e) { e.clipboard.text = "older"; clipboard_watch_pass(e.app, e.memory); }},
        {"page: pin_item", [](Env& e) { dispatch_command(e.app, "pin_item", {{"id", 1}}); }},
        {"page: add_tag", [](Env& e) { dispatch_command(e.app, "add_tag", {{"id", 1}, {"tag", "work"}}); }},
        {"page: remove_tag", [](Env& e) { dispatch_command(e.app, "remove_tag", {{"id", 2}, {"tag", "old"}}); }},
        {"page: delete_item", [](Env& e) { dispatch_command(e.app, "delete_item", {{"id", 1}}); }},
        {"page: clear_history", [](Env& e) { dispatch_command(e.app, "clear_history", nlohmann::json::object()); }},
        {"mcp: add_clip", [](Env& e) { tool(e, "add_clip", {{"text", "from an assistant"}}); }},
        {"mcp: pin_clip", [](Env& e) { tool(e, "pin_clip", {{"id", 2u}}); }},
        {"mcp: clear_history", [](Env& e) { tool(e, "clear_history", nlohmann::json::object()); }},
        {"mcp: delete_clip", [](Env& e) { tool(e, "delete_clip", {{"id", 1u}}); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.kind);
        Env env;
        env.app.clipboard_impl = &env.clipboard;
        env.app.foreground_impl = &env.foreground;
        {
            std::lock_guard<std::mutex> lock(env.app.shared.mutex);
            AppState& s = env.app.shared.state;
            s.history.replace({{1, "older", false, 10, {}}, {2, "newer", false, 20, {"old"}}});
            s.next_id = 3;
            s.last_text = "newer";
            s.mcp_config.enabled = true;
            s.mcp_config.require_approval.clear();  // no one here to approve
        }
        const std::string before = page_answer(env);
        // Made once: a second read shares the very same text.
        CommandResult again = dispatch_command(env.app, "get_history", nlohmann::json::object());
        ASSERT_TRUE(again.json_text);
        EXPECT_EQ(again.json_text, get_history_answer(env.app.shared).text);

        change.make(env);
        const std::string after = page_answer(env);
        EXPECT_NE(after, before);
        // The answer is exactly what the history holds now.
        EXPECT_EQ(after, expected_answer(env));
    }
}

// The answer is made from the copy a change took for its save; a later change that took
// none must not leave that copy to be answered.
TEST(HistoryAnswerCache, AChangeAfterASavedOneIsInTheAnswer) {
    Env env;
    {
        std::lock_guard<std::mutex> lock(env.app.shared.mutex);
        env.app.shared.state.history.replace({{1, "older", false, 10, {}}});
        env.app.shared.state.next_id = 2;
        env.app.shared.state.mcp_config.enabled = true;
    }
    tool(env, "add_clip", {{"text", "saved with a copy"}});
    {
        std::lock_guard<std::mutex> lock(env.app.shared.mutex);
        History::Entries items = env.app.shared.state.history.items();
        items.push_back({7, "no copy taken", false, 30, {}});
        env.app.shared.state.history.replace(std::move(items));
    }
    EXPECT_EQ(page_answer(env), expected_answer(env));
    EXPECT_NE(page_answer(env).find("no copy taken"), std::string::npos);
}
