#include "mcp_test_server.h"

using namespace tov;
using namespace tov::testing;

class ReadToolsTest : public McpServerTest {
protected:
    void SetUp() override {
        McpServerTest::SetUp();
        start_and_wait();
    }
    std::vector<std::uint64_t> ids_of(const std::string& list_json) {
        std::vector<std::uint64_t> ids;
        for (auto& e : nlohmann::json::parse(list_json)) ids.push_back(e["id"]);
        return ids;
    }
    std::vector<McpAuditEntry> audit() {
        std::vector<McpAuditEntry> log;
        with_state([&](AppState& s) { log = s.mcp_audit; });
        return log;
    }
};

TEST_F(ReadToolsTest, SearchClips) {
    add_entry(1, "Clipboard");
    add_entry(2, "cliff");
    add_entry(3, "zzz", true);
    add_entry(4, "ÄPFEL und Birnen");
    add_entry(5, "secret clip");
    with_state([](AppState& s) { s.mcp_hidden_ids = {5}; });
    struct Case {
        std::string args;
        std::vector<std::uint64_t> ids;
    };
    const Case cases[] = {
        {"{}", {3, 4, 2, 1}},
        {"{\"query\":\"\"}", {3, 4, 2, 1}},
        {"{\"query\":\"CLP\"}", {1}},
        {"{\"query\":\"cpl\"}", {}},
        {"{\"query\":\"cli\"}", {2, 1}},
        {"{\"query\":\"äpfel\"}", {4}},
        {"{\"query\":\"secret\"}", {}},
        {"{\"query\":\"cli\",\"limit\":1}", {2}},
        {"{\"query\":\"cli\",\"limit\":0}", {}},
        {"{\"query\":\"cli\",\"limit\":18446744073709551615}", {2, 1}},
        {"{\"query\":\"cli\",\"limit\":\"1\"}", {2, 1}},
        {"{\"query\":5}", {3, 4, 2, 1}},
    };
    for (const Case& c : cases) {
        auto [text, error] = call("search_clips", c.args);
        EXPECT_FALSE(error) << c.args;
        EXPECT_EQ(ids_of(text), c.ids) << c.args;
    }
    auto log = audit();
    ASSERT_EQ(log.size(), std::size(cases));
    EXPECT_EQ(log[2].tool, "search_clips");
    EXPECT_EQ(log[2].target, "CLP");
    EXPECT_EQ(log[2].result, "ok");
    EXPECT_FALSE(log[2].approved.has_value());
    // At most 20 by default.
    for (std::uint64_t id = 10; id < 40; ++id) add_entry(id, "entry");
    EXPECT_EQ(ids_of(call("search_clips").first).size(), 20u);
}

TEST_F(ReadToolsTest, ListClipsFiltersAndPages) {
    add_entry(1, "https://example.com");
    add_entry(2, "plain words", true);
    add_entry(3, "someone@example.com");
    add_entry(4, "more words");
    add_entry(5, "hidden words");
    with_state([](AppState& s) { s.mcp_hidden_ids = {5}; });
    struct Case {
        std::string args;
        std::vector<std::uint64_t> ids;
    };
    const Case cases[] = {
        {"{}", {2, 4, 3, 1}},
        {"{\"pinned_only\":true}", {2}},
        {"{\"type\":\"text\"}", {2, 4}},
        {"{\"type\":\"url\"}", {1}},
        {"{\"type\":\"email\"}", {3}},
        {"{\"type\":\"Text\"}", {}},
        {"{\"type\":\"\"}", {}},
        {"{\"offset\":1,\"limit\":2}", {4, 3}},
        {"{\"offset\":4}", {}},
        {"{\"offset\":18446744073709551615,\"limit\":18446744073709551615}", {}},
        {"{\"offset\":1,\"limit\":18446744073709551615}", {4, 3, 1}},
        {"{\"limit\":0}", {}},
        {"{\"limit\":\"1\"}", {2, 4, 3, 1}},
        {"{\"limit\":1.0}", {2, 4, 3, 1}},
        {"{\"limit\":-1}", {2, 4, 3, 1}},
        {"{\"pinned_only\":\"yes\"}", {2, 4, 3, 1}},
    };
    for (const Case& c : cases) {
        auto [text, error] = call("list_clips", c.args);
        EXPECT_FALSE(error) << c.args;
        EXPECT_EQ(ids_of(text), c.ids) << c.args;
    }
    EXPECT_EQ(call("list_clips", "{\"limit\":0}").first, "[]");
    // Arguments that are not an object count as absent.
    EXPECT_EQ(ids_of(call("list_clips", "[1,2]").first), (std::vector<std::uint64_t>{2, 4, 3, 1}));
    auto log = audit();
    EXPECT_EQ(log.back().tool, "list_clips");
    EXPECT_EQ(log.back().target, "");
}

TEST_F(ReadToolsTest, ListClipsSummaryForm) {
    std::string long_text;
    for (int i = 0; i < 100; ++i) long_text += "\xE3\x81\x82";
    add_entry(1, long_text, false, {"b", "a"}, 1234);
    auto [text, error] = call("list_clips");
    EXPECT_FALSE(error);
    std::string preview;
    for (int i = 0; i < 80; ++i) preview += "\xE3\x81\x82";
    EXPECT_EQ(text, "[{\"char_count\":100,\"created_at\":1234,\"id\":1,\"pinned\":false,\"preview\":\"" + preview +
                        "\",\"tags\":[\"b\",\"a\"],\"type\":\"text\"}]");
}

TEST_F(ReadToolsTest, GetClip) {
    add_entry(1, "line \"one\"\n\ttwo", false, {"x"}, 9);
    add_entry(2, "AKIAABCDEFGHIJKLMNOP");
    struct Case {
        std::string args;
        std::string text;
        bool error;
    };
    const Case cases[] = {
        {"{\"id\":1}",
         "{\"char_count\":15,\"created_at\":9,\"id\":1,\"pinned\":false,\"preview\":\"line \\\"one\\\"\\n\\ttwo\","
         "\"tags\":[\"x\"],\"text\":\"line \\\"one\\\"\\n\\ttwo\",\"type\":\"text\"}",
         false},
        {"{}", "missing id", true},
        {"{\"id\":\"1\"}", "missing id", true},
        {"{\"id\":1.0}", "missing id", true},
        {"{\"id\":-1}", "missing id", true},
        {"{\"id\":1e0}", "missing id", true},
        {"{\"id\":77}", "clip 77 not found or hidden", true},
    };
    for (const Case& c : cases) {
        auto [text, error] = call("get_clip", c.args);
        EXPECT_EQ(text, c.text) << c.args;
        EXPECT_EQ(error, c.error) << c.args;
    }
    EXPECT_FALSE(call("get_clip", "{\"id\":2}").second);
    with_state([](AppState& s) { s.mcp_config.redact_secrets = true; });
    EXPECT_EQ(call("get_clip", "{\"id\":2}").first, "clip 2 not found or hidden");
    auto log = audit();
    // Argument failures are not logged; found and not found are.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].target, "1");
    EXPECT_EQ(log[0].result, "ok");
    EXPECT_EQ(log[1].target, "77");
    EXPECT_EQ(log[1].result, "error");
    EXPECT_EQ(log[3].result, "error");
}

TEST_F(ReadToolsTest, QuickSlotsAndStats) {
    EXPECT_EQ(call("list_quick_slots").first, "[]");
    EXPECT_EQ(call("get_stats").first,
              "{\"avg_chars\":0,\"pinned_count\":0,\"tagged_items\":0,\"total_copies\":0,\"total_items\":0,"
              "\"type_counts\":{}}");
    add_entry(1, "https://a.example", true, {"t"});
    add_entry(2, "abc");
    add_entry(3, "hidden too");
    with_state([](AppState& s) {
        s.quick_slots = {{"z", "Zed", "last"}, {"1", "One", "first"}};
        s.paste_count = 4;
        s.mcp_hidden_ids = {3};
    });
    EXPECT_EQ(call("list_quick_slots").first,
              "[{\"content\":\"last\",\"name\":\"Zed\",\"slot\":\"z\"},{\"content\":\"first\",\"name\":\"One\","
              "\"slot\":\"1\"}]");
    EXPECT_EQ(call("get_stats").first,
              "{\"avg_chars\":10,\"pinned_count\":1,\"tagged_items\":1,\"total_copies\":4,\"total_items\":3,"
              "\"type_counts\":{\"text\":2,\"url\":1}}");
    auto log = audit();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[3].tool, "get_stats");
}

TEST_F(ReadToolsTest, PrivateAndReadOnlyModes) {
    add_entry(1, "x");
    with_state([](AppState& s) { s.mcp_config.private_mode = true; });
    for (const char* tool : {"get_stats", "list_clips", "add_clip", "no_such_tool"}) {
        auto [text, error] = call(tool);
        EXPECT_EQ(text, "Tovarine is in MCP private mode; access is temporarily disabled.") << tool;
        EXPECT_TRUE(error);
    }
    with_state([](AppState& s) { s.mcp_config.private_mode = false; s.mcp_config.readonly_master = true; });
    for (const char* tool : {"add_clip", "paste_clip", "no_such_tool"}) {
        auto [text, error] = call(tool, "{\"text\":\"y\"}");
        EXPECT_EQ(text, "Tovarine MCP is in read-only mode; write tools are disabled.") << tool;
        EXPECT_TRUE(error);
    }
    EXPECT_FALSE(call("get_clip", "{\"id\":1}").second);
    auto log = audit();
    ASSERT_EQ(log.size(), 8u);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(log[i].result, "blocked");
        EXPECT_EQ(log[i].target, "");
        EXPECT_FALSE(log[i].approved.has_value());
    }
    EXPECT_EQ(log[3].tool, "no_such_tool");
    with_state([](AppState& s) { EXPECT_EQ(s.history.items().size(), 1u); });
}
