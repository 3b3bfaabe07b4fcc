/*
 * Drives the server tools that change something, from adding clips to pasting, and compares each
 * reply text and error flag with what the call left behind. The fixture starts a running server
 * for each test, so the bodies prepare entries and settings in the shared AppState through
 * with_state and add_entry, then send a request. Effects are read back from that state, the JSON
 * files in the data folder, the recorded events, the fake clipboard and key sender, and the audit
 * log. Refused calls matter as much as successful ones: several tests count events or audit
 * entries to show that nothing moved.
 */
#include "core/history_file.h"
#include "core/quick_slots_file.h"
#include "mcp/mcp_approval.h"
#include "mcp_test_server.h"

using namespace tov;
using namespace tov::testing;

class WriteToolsTest : public McpServerTest {
protected:
    // The base class has to be set up first, and the approval settings changed before
    // start_and_wait, so no request can meet a tool that still waits for an answer.
    void SetUp() override {
        McpServerTest::SetUp();
        // These tests are about the tools themselves; approval is switched off here
        // and played through in approval_test.cpp.
        with_state([](AppState& s) {
            for (auto& [tool, required] : s.mcp_config.require_approval) required = false;
        });
        start_and_wait();
    }
    // Returns a copy taken inside with_state, so it can be examined afterwards. It does not follow
    // later calls: tests fetch it again after each change.
    std::vector<ClipItem> history() {
        std::vector<ClipItem> items;
        with_state([&](AppState& s) { items = s.history.items(); });
        return items;
    }
    // A file that is missing and one that cannot be parsed both give an empty list. Comparing with
    // a non-empty list therefore also proves that the file was written.
    std::vector<ClipItem> saved_history() {
        auto text = read_file(*app.data_folder / "history.json");
        if (!text) return {};
        return parse_history(*text).value_or(std::vector<ClipItem>{});
    }
    // On an empty log this returns a default entry, so a test fails on the compared field instead
    // of calling back() on an empty vector.
    McpAuditEntry last_audit() {
        McpAuditEntry e;
        with_state([&](AppState& s) { if (!s.mcp_audit.empty()) e = s.mcp_audit.back(); });
        return e;
    }
    std::size_t audit_size() {
        std::size_t n = 0;
        with_state([&](AppState& s) { n = s.mcp_audit.size(); });
        return n;
    }
};

TEST_F(WriteToolsTest, AddClip) {
    // The fixed next_id makes the reply predictable, and "kept" is a marker that shows whether
    // adding a clip touches the capture state.
    with_state([](AppState& s) { s.next_id = 5; s.last_text = "kept"; });
    EXPECT_EQ(call("add_clip", "{\"text\":\"hello\"}"), std::make_pair(std::string("added clip 5"), false));
    auto items = history();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 5u);
    EXPECT_EQ(items[0].text, "hello");
    EXPECT_FALSE(items[0].pinned);
    EXPECT_GT(items[0].created_at, 0u);
    EXPECT_EQ(saved_history(), items);
    EXPECT_EQ(app.events_named("clip-updated").size(), 1u);
    EXPECT_EQ(last_audit().tool, "add_clip");
    EXPECT_EQ(last_audit().target, "5");
    with_state([](AppState& s) {
        EXPECT_EQ(s.next_id, 6u);
        EXPECT_EQ(s.last_text, "kept");
        EXPECT_FALSE(s.skip_next_capture);
    });
    EXPECT_TRUE(clipboard.texts().empty());
    // Absent, empty and non-string text get the same answer: the number 5 is not turned into "5".
    for (const char* bad : {"{}", "{\"text\":\"\"}", "{\"text\":5}"})
        EXPECT_EQ(call("add_clip", bad), std::make_pair(std::string("missing text"), true)) << bad;
    // Still the one entry of the successful call, so the three refused ones were not logged.
    EXPECT_EQ(audit_size(), 1u);
}

TEST_F(WriteToolsTest, AddClipTrimsTheOldestUnpinnedButNeverTheNewEntry) {
    with_state([](AppState& s) { s.max_history = 2; });
    add_entry(1, "a");
    add_entry(2, "b", true);
    // With a limit of 2, clip 3 makes three entries. Clip 2 is pinned and clip 3 is new, so clip 1
    // goes and 2 and 3 remain.
    EXPECT_EQ(call("add_clip", "{\"text\":\"c\"}").first, "added clip 3");
    auto items = history();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 2u);
    EXPECT_EQ(items[1].id, 3u);
    // Every other entry pinned: the list grows beyond the limit, and the entry exists.
    with_state([](AppState& s) { s.history.edit([](History::Entries& entries) { entries[1].pinned = true; }); });
    // Clips 2 and 3 are now pinned, which leaves the new clip 4 as the only unpinned one. It is
    // kept, and the list holds three entries against a limit of 2.
    EXPECT_EQ(call("add_clip", "{\"text\":\"d\"}").first, "added clip 4");
    items = history();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items.back().text, "d");
}

TEST_F(WriteToolsTest, AddClipKeepsToTheCaptureCap) {
    // Counted in characters: 100,000 three-byte characters are still one entry.
    std::string at_cap;
    for (int i = 0; i < 100000; ++i) at_cap += "\xE3\x81\x82";
    EXPECT_EQ(call("add_clip", nlohmann::json{{"text", at_cap}}.dump()).second, false);
    // One character too many in single bytes, one too many in mixed widths (100,001 characters in
    // 300,001 bytes), and a body of 8 MB, which must still get the tool's own message.
    for (const std::string& over : {std::string(100001, 'x'), at_cap + "x", std::string(8000000, 'y')}) {
        EXPECT_EQ(call("add_clip", nlohmann::json{{"text", over}}.dump()),
                  std::make_pair(std::string("text too long: at most 100000 characters"), true));
    }
    auto items = history();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, at_cap);
    EXPECT_EQ(audit_size(), 1u);
}

TEST_F(WriteToolsTest, PinClip) {
    add_entry(1, "x");
    add_entry(2, "hidden");
    with_state([](AppState& s) { s.mcp_hidden_ids = {2}; });
    EXPECT_EQ(call("pin_clip", "{\"id\":1}").first, "clip 1 pinned=true");
    EXPECT_TRUE(history()[0].pinned);
    EXPECT_EQ(call("pin_clip", "{\"id\":1,\"pinned\":true}").first, "clip 1 pinned=true");  // set, not flipped
    EXPECT_EQ(call("pin_clip", "{\"id\":1,\"pinned\":false}").first, "clip 1 pinned=false");
    // A value that is not a boolean counts as if it were left out, which means true. The call
    // before left the clip unpinned, so the change is visible.
    EXPECT_EQ(call("pin_clip", "{\"id\":1,\"pinned\":\"no\"}").first, "clip 1 pinned=true");
    EXPECT_TRUE(saved_history()[0].pinned);
    // Counted after the successful calls, so the comparisons below cover just the three refused
    // ones.
    std::size_t events = app.events_named("clip-updated").size();
    std::size_t logged = audit_size();
    // A hidden clip is answered in the same words as clip 9, which does not exist, so the reply
    // does not give it away.
    EXPECT_EQ(call("pin_clip", "{\"id\":2}"), std::make_pair(std::string("clip 2 not found"), true));
    EXPECT_EQ(call("pin_clip", "{\"id\":9}"), std::make_pair(std::string("clip 9 not found"), true));
    EXPECT_EQ(call("pin_clip", "{\"id\":\"1\"}"), std::make_pair(std::string("missing id"), true));
    EXPECT_FALSE(history()[1].pinned);
    EXPECT_EQ(app.events_named("clip-updated").size(), events);
    EXPECT_EQ(audit_size(), logged);
}

TEST_F(WriteToolsTest, SetQuickSlot) {
    with_state([](AppState& s) { s.quick_slots = {{"a", "A", "alpha"}, {"b", "B", "beta"}}; });
    EXPECT_EQ(call("set_quick_slot", "{\"slot\":\"a\",\"name\":\"New\",\"content\":\"x\"}").first, "quick slot a set");
    EXPECT_EQ(call("set_quick_slot", "{\"slot\":\"7\",\"content\":\"seven\"}").first, "quick slot 7 set");
    // Slot a is replaced where it stands, and the new slot 7 goes to the end with an empty name
    // because none was given.
    std::vector<QuickSlot> expected{{"a", "New", "x"}, {"b", "B", "beta"}, {"7", "", "seven"}};
    with_state([&](AppState& s) { EXPECT_EQ(s.quick_slots, expected); });
    EXPECT_EQ(parse_quick_slots(*read_file(*app.data_folder / "quick_slots.json")), expected);
    EXPECT_EQ(last_audit().target, "7");
    // The last case is the number 1: the slot has to be a string, although "1" would be valid.
    for (const char* bad : {"{\"slot\":\"0\"}", "{\"slot\":\"A\"}", "{\"slot\":\"ab\"}", "{}", "{\"slot\":1}"})
        EXPECT_EQ(call("set_quick_slot", bad), std::make_pair(std::string("invalid slot (use 1-9 or a-z)"), true)) << bad;
    EXPECT_TRUE(app.events_named("clip-updated").empty());
}

TEST_F(WriteToolsTest, CopyToClipboard) {
    EXPECT_EQ(call("copy_to_clipboard", "{\"text\":\"copied text\"}"), std::make_pair(std::string("copied to clipboard"), false));
    EXPECT_EQ(clipboard.texts(), (std::vector<std::string>{"copied text"}));
    with_state([](AppState& s) {
        // Unlike add_clip, copying sets both capture fields. The paste counter stays at 0, as only
        // a paste raises it.
        EXPECT_TRUE(s.skip_next_capture);
        EXPECT_EQ(s.last_text, "copied text");
        EXPECT_EQ(s.paste_count, 0u);
    });
    McpAuditEntry e = last_audit();
    EXPECT_EQ(e.target, "copied text");
    EXPECT_EQ(e.result, "ok");
    EXPECT_EQ(e.approved, true);  // passed the approval step, even unasked
    EXPECT_EQ(call("copy_to_clipboard", "{\"text\":\"\"}"), std::make_pair(std::string("missing text"), true));
    {
        // The lock covers just the assignment. It must be released before the next call, whose
        // clipboard write runs into fail_with.
        std::lock_guard<std::mutex> lock(clipboard.mutex);
        clipboard.fail_with = "Clipboard is busy";
    }
    std::string long_text(50, 'q');
    EXPECT_EQ(call("copy_to_clipboard", "{\"text\":\"" + long_text + "\"}"),
              std::make_pair(std::string("Clipboard is busy"), true));
    e = last_audit();
    // The log keeps the first 40 of the 50 characters; the 11 of "copied text" fitted whole.
    EXPECT_EQ(e.target, std::string(40, 'q'));
    EXPECT_EQ(e.result, "error");
    EXPECT_EQ(e.approved, true);
}

TEST_F(WriteToolsTest, DeleteClip) {
    add_entry(1, "a");
    add_entry(2, "hidden");
    add_entry(3, "c");
    with_state([](AppState& s) { s.mcp_hidden_ids = {2}; });
    EXPECT_EQ(call("delete_clip", "{\"id\":1}").first, "deleted clip 1");
    // The reply is the same whether a clip was removed, is hidden or never existed, so only the
    // history shows what happened.
    EXPECT_EQ(call("delete_clip", "{\"id\":2}").first, "deleted clip 2");   // out of reach: stays
    EXPECT_EQ(call("delete_clip", "{\"id\":42}").first, "deleted clip 42");  // nothing had it
    auto items = history();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 2u);
    EXPECT_EQ(items[1].id, 3u);
    EXPECT_EQ(saved_history(), items);
    // Only the call that removed something saved and announced it.
    EXPECT_EQ(app.events_named("clip-updated").size(), 1u);
    EXPECT_EQ(last_audit().target, "42");
    EXPECT_EQ(last_audit().approved, true);
    EXPECT_EQ(call("delete_clip", "{\"id\":-1}"), std::make_pair(std::string("missing id"), true));
}

TEST_F(WriteToolsTest, ClearHistory) {
    add_entry(1, "a", true);
    add_entry(2, "b");
    add_entry(3, "c");
    EXPECT_EQ(call("clear_history").first, "cleared 2 items");
    // Only the pinned clip is left, and clearing nothing is still a success.
    EXPECT_EQ(call("clear_history").first, "cleared 0 items");
    auto items = history();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id, 1u);
    EXPECT_EQ(saved_history(), items);
    EXPECT_EQ(last_audit().target, "non-pinned");
    EXPECT_EQ(last_audit().approved, true);
}

TEST_F(WriteToolsTest, PasteClip) {
    add_entry(1, "entry text");
    add_entry(2, "hidden");
    with_state([](AppState& s) { s.mcp_hidden_ids = {2}; });
    EXPECT_EQ(call("paste_clip", "{\"id\":1}"), std::make_pair(std::string("pasted"), false));
    // When both are given, the text wins over the id.
    EXPECT_EQ(call("paste_clip", "{\"text\":\"given\",\"id\":1}").first, "pasted");
    // Empty text is a valid paste, although copy_to_clipboard refuses it.
    EXPECT_EQ(call("paste_clip", "{\"text\":\"\"}").first, "pasted");
    EXPECT_EQ(clipboard.texts(), (std::vector<std::string>{"entry text", "given", ""}));
    // The keystrokes may follow the replies, so the count is waited for.
    EXPECT_TRUE(wait_until([&] { return keys.sent.load() == 3; }));
    with_state([](AppState& s) {
        EXPECT_EQ(s.paste_count, 3u);
        EXPECT_TRUE(s.skip_next_capture);
    });
    EXPECT_EQ(last_audit().target, "");
    EXPECT_EQ(last_audit().approved, true);
    std::size_t logged = audit_size();
    EXPECT_EQ(call("paste_clip", "{\"id\":2}"), std::make_pair(std::string("clip 2 not found"), true));
    EXPECT_EQ(call("paste_clip", "{}"), std::make_pair(std::string("missing text or id"), true));
    EXPECT_EQ(audit_size(), logged);
    {
        std::lock_guard<std::mutex> lock(clipboard.mutex);
        clipboard.fail_with = "Clipboard is busy";
    }
    EXPECT_EQ(call("paste_clip", "{\"text\":\"x\"}"), std::make_pair(std::string("Clipboard is busy"), true));
    EXPECT_EQ(last_audit().result, "error");
    // A missing keystroke cannot be waited for, so a wrong one gets half a second to show up.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(keys.sent.load(), 3);  // no keystroke after a failed write
}

TEST_F(WriteToolsTest, SecretsAreOutOfReachWhileRedactionIsOn) {
    // The spaces and the newline around the token must not keep it from being recognised.
    add_entry(1, "  ghp_abcdefghijklmnop\n");
    add_entry(2, "ordinary");
    with_state([](AppState& s) { s.mcp_config.redact_secrets = true; });
    // The comma ends the number, so an id that merely starts with 1 would not match.
    EXPECT_EQ(call("list_clips").first.find("\"id\":1,"), std::string::npos);
    EXPECT_EQ(call("search_clips", "{\"query\":\"ghp\"}").first, "[]");
    EXPECT_EQ(call("get_clip", "{\"id\":1}").first, "clip 1 not found or hidden");
    EXPECT_EQ(call("pin_clip", "{\"id\":1}").first, "clip 1 not found");
    EXPECT_EQ(call("paste_clip", "{\"id\":1}").first, "clip 1 not found");
    // Sounds like a success, but the entry stays, as the size check below shows.
    EXPECT_EQ(call("delete_clip", "{\"id\":1}").first, "deleted clip 1");
    auto items = history();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].pinned);
    EXPECT_TRUE(clipboard.texts().empty());
    // Statistics count every entry.
    EXPECT_NE(call("get_stats").first.find("\"total_items\":2"), std::string::npos);
    // Switched off, the entry is back with the next request.
    with_state([](AppState& s) { s.mcp_config.redact_secrets = false; });
    EXPECT_FALSE(call("get_clip", "{\"id\":1}").second);
}
