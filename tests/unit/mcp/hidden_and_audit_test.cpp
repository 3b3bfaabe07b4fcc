/*
 * Exercises two pieces of MCP state: the set of entry ids hidden from it, which is mirrored in
 * mcp_hidden.json, and the audit log of tool calls. For hidden ids, a change to the set yields a
 * save that is taken under the state mutex and written afterwards, and the tests read the file
 * back to see what landed. For the audit log they check the limits on length and text, the
 * newest-first answer, the events sent and the JSON form.
 */
#include <gtest/gtest.h>

#include "core/state_file.h"
#include "mcp/mcp_audit.h"
#include "mcp/mcp_hidden.h"
#include "support/fake_app_handle.h"

using namespace tov;
using tov::testing::FakeAppHandle;

namespace {
std::set<std::uint64_t> file_ids(FakeAppHandle& app) {
    auto text = read_file(*app.data_folder / "mcp_hidden.json");
    if (!text) return {};
    // A file that does not parse gives an id that no test uses, so damage cannot pass for an empty
    // set. A file that is absent does give the empty set.
    return parse_mcp_hidden(*text).value_or(std::set<std::uint64_t>{999999});
}
}  // namespace

TEST(HiddenIds, SetAndClearRewriteTheFile) {
    FakeAppHandle app;
    set_mcp_hidden(42, true, app, app.shared);
    set_mcp_hidden(7, true, app, app.shared);
    EXPECT_EQ(file_ids(app), (std::set<std::uint64_t>{7, 42}));
    EXPECT_EQ(get_mcp_hidden_ids(app.shared), (std::vector<std::uint64_t>{7, 42}));
    set_mcp_hidden(42, false, app, app.shared);
    set_mcp_hidden(1000, false, app, app.shared);  // absent: no error, file still written
    EXPECT_EQ(file_ids(app), (std::set<std::uint64_t>{7}));
    set_mcp_hidden(7, false, app, app.shared);
    // The raw text is compared here because file_ids would also return an empty set if the file
    // had been removed.
    EXPECT_EQ(read_file(*app.data_folder / "mcp_hidden.json"), "[]");
    EXPECT_TRUE(app.events.empty());
}

TEST(HiddenIds, FileForms) {
    EXPECT_EQ(mcp_hidden_to_json({3, 17, 42}), "[3,17,42]");
    EXPECT_EQ(parse_mcp_hidden(" [1,1,2]\n"), (std::set<std::uint64_t>{1, 2}));
    // One bad element spoils the whole list; nothing is skipped or rounded. The last text is 2^64,
    // one more than the largest id, which the expectation after the loop accepts.
    for (const char* bad : {"", "{}", "[1,\"2\"]", "[-1]", "[1.5]", "[1] x", "null", "[18446744073709551616]"})
        EXPECT_FALSE(parse_mcp_hidden(bad)) << bad;
    EXPECT_EQ(parse_mcp_hidden("[18446744073709551615]"), (std::set<std::uint64_t>{18446744073709551615ull}));
}

TEST(HiddenIds, RecopyOfAHiddenEntryStaysHidden) {
    FakeAppHandle app;
    std::optional<StateWrite> save;
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.mcp_hidden_ids = {5};
        // Entry 6 is not hidden, so its copy 7 is not hidden either and there is nothing to save.
        // In the next call 5 is hidden, so 9 joins it and 5 stays in the set.
        EXPECT_FALSE(carry_mcp_hidden_on_recopy(app, app.shared.state, 6, 7));
        save = carry_mcp_hidden_on_recopy(app, app.shared.state, 5, 9);
        EXPECT_EQ(app.shared.state.mcp_hidden_ids, (std::set<std::uint64_t>{5, 9}));
    }
    ASSERT_TRUE(save);
    // Written after the lock is released, so file access does not hold up other users of the
    // state.
    write_state(*save);
    EXPECT_EQ(file_ids(app), (std::set<std::uint64_t>{5, 9}));
}

TEST(HiddenIds, AnOlderCopyNeverOverwritesANewerOne) {
    FakeAppHandle app;
    StateWrite older, newer;
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.mcp_hidden_ids = {1};
        // The order of saves is settled when they are taken, not when they are written: the older
        // one reaches write_state last and must leave the file alone.
        older = take_hidden_ids_save(app, app.shared.state);
        app.shared.state.mcp_hidden_ids = {1, 2};
        newer = take_hidden_ids_save(app, app.shared.state);
    }
    write_state(newer);
    write_state(older);
    EXPECT_EQ(file_ids(app), (std::set<std::uint64_t>{1, 2}));
}

TEST(AuditLog, KeepsNewest500AndAnswers200NewestFirst) {
    FakeAppHandle app;
    // Targets run from "0" to "500". With room for 500 the first is dropped, so the log starts at
    // "1", and the newest 200 are "500" down to "301".
    for (int i = 0; i < 501; ++i) record_audit(app, app.shared, "list_clips", std::to_string(i), "ok", std::nullopt);
    ASSERT_EQ(app.shared.state.mcp_audit.size(), 500u);
    EXPECT_EQ(app.shared.state.mcp_audit.front().target, "1");
    EXPECT_EQ(app.events_named("mcp-audit-updated").size(), 501u);
    EXPECT_TRUE(app.events_named("mcp-audit-updated")[0].payload.is_null());
    auto newest = get_mcp_audit(app.shared);
    ASSERT_EQ(newest.size(), 200u);
    EXPECT_EQ(newest.front().target, "500");
    EXPECT_EQ(newest.back().target, "301");
    clear_mcp_audit(app.shared);
    EXPECT_TRUE(get_mcp_audit(app.shared).empty());
    EXPECT_EQ(app.events_named("mcp-audit-updated").size(), 501u);  // clearing sends nothing
    EXPECT_EQ(audit_entries_to_json({}), "[]");
}

TEST(AuditLog, SnapshotOfFewerEntries) {
    std::vector<McpAuditEntry> log(3);
    for (int i = 0; i < 3; ++i) log[i].target = std::to_string(i);
    auto snap = audit_log_snapshot(log, 200);
    ASSERT_EQ(snap.size(), 3u);
    EXPECT_EQ(snap[0].target, "2");
    EXPECT_EQ(audit_log_snapshot(log, 1).size(), 1u);
}

TEST(AuditLog, CutsTargetAndToolTo60Characters) {
    FakeAppHandle app;
    std::string japanese;
    for (int i = 0; i < 100; ++i) japanese += "\xE3\x81\x82";  // 100 characters, 300 bytes
    std::string ascii60(60, 'x');
    record_audit(app, app.shared, std::string(5000, 't'), japanese, "blocked", std::nullopt);
    record_audit(app, app.shared, "get_clip", ascii60, "ok", true);
    const auto& log = app.shared.state.mcp_audit;
    // The limit counts characters, not bytes: 60 characters of 3 bytes each make 180 bytes.
    // Cutting at 60 bytes would keep only 20 of them.
    EXPECT_EQ(log[0].target.size(), 180u);
    EXPECT_EQ(log[0].tool, std::string(60, 't'));
    EXPECT_EQ(log[1].target, ascii60);
}

// approved has three states: null when there is no approval answer on record, otherwise false or
// true.
TEST(AuditLog, JsonForm) {
    McpAuditEntry a{12, "get_clip", "say \"hi\"", "ok", std::nullopt};
    McpAuditEntry b{13, "delete_clip", "4", "denied", false};
    McpAuditEntry c{14, "paste_clip", "", "ok", true};
    EXPECT_EQ(audit_entries_to_json({a, b, c}),
              "[{\"ts\":12,\"tool\":\"get_clip\",\"target\":\"say \\\"hi\\\"\",\"result\":\"ok\",\"approved\":null},"
              "{\"ts\":13,\"tool\":\"delete_clip\",\"target\":\"4\",\"result\":\"denied\",\"approved\":false},"
              "{\"ts\":14,\"tool\":\"paste_clip\",\"target\":\"\",\"result\":\"ok\",\"approved\":true}]");
}
