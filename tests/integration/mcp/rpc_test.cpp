#include "mcp_test_server.h"

using namespace tov;
using namespace tov::testing;

class RpcTest : public McpServerTest {
protected:
    void SetUp() override {
        McpServerTest::SetUp();
        start_and_wait();
    }
    std::string body_of(const std::string& text) { return post(text).body; }
};

TEST_F(RpcTest, IdsOfEveryKindAreEchoed) {
    const std::pair<std::string, std::string> ids[] = {
        {"7", "7"}, {"\"abc\"", "\"abc\""}, {"-3", "-3"}, {"1.5", "1.5"}, {"true", "true"},
        {"{\"a\":[1]}", "{\"a\":[1]}"}, {"[]", "[]"}, {"\"\"", "\"\""},
    };
    for (const auto& [sent, echoed] : ids)
        EXPECT_EQ(body_of("{\"jsonrpc\":\"2.0\",\"id\":" + sent + ",\"method\":\"ping\"}"),
                  "{\"id\":" + echoed + ",\"jsonrpc\":\"2.0\",\"result\":{}}")
            << sent;
}

TEST_F(RpcTest, NotificationsGetNoAnswerAndChangeNothing) {
    for (const char* body : {"{\"method\":\"tools/call\",\"params\":{\"name\":\"add_clip\",\"arguments\":{\"text\":\"x\"}}}",
                             "{\"id\":null,\"method\":\"tools/call\",\"params\":{\"name\":\"add_clip\",\"arguments\":{\"text\":\"x\"}}}",
                             "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}"}) {
        HttpReply r = post(body);
        EXPECT_EQ(r.status, 202) << body;
        EXPECT_EQ(r.body, "") << body;
    }
    with_state([](AppState& s) {
        EXPECT_TRUE(s.history.items().empty());
        EXPECT_TRUE(s.mcp_audit.empty());
    });
}

TEST_F(RpcTest, MethodsAndErrors) {
    struct Case {
        std::string method;
        std::string params;
        std::string answer;
    };
    const std::string init =
        "{\"capabilities\":{\"resources\":{},\"tools\":{}},\"protocolVersion\":\"2024-11-05\","
        "\"serverInfo\":{\"name\":\"tovarine\",\"version\":\"0.4.0\"}}";
    const Case cases[] = {
        {"ping", "{}", "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}"},
        {"initialize", "{\"protocolVersion\":\"2099-01-01\",\"capabilities\":{}}",
         "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":" + init + "}"},
        {"initialize", "7", "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":" + init + "}"},
        {"resources/templates/list", "{}", "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"resourceTemplates\":[]}}"},
        {"resources/list", "{}",
         "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"resources\":[{\"mimeType\":\"application/json\",\"name\":"
         "\"Clipboard history\",\"uri\":\"tovarine://history\"},{\"mimeType\":\"application/json\",\"name\":"
         "\"Quick slots\",\"uri\":\"tovarine://quick-slots\"}]}}"},
        {"Ping", "{}", "{\"error\":{\"code\":-32601,\"message\":\"method not found\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
        {"", "{}", "{\"error\":{\"code\":-32601,\"message\":\"method not found\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
        {"tools/call", "{\"name\":\"no_such\"}",
         "{\"error\":{\"code\":-32602,\"message\":\"unknown tool: no_such\"},\"id\":1,\"jsonrpc\":\"2.0\"}"},
    };
    for (const Case& c : cases) EXPECT_EQ(rpc(c.method, c.params), c.answer) << c.method;
    // A message without a method, or with a method that is not a string.
    EXPECT_EQ(body_of("{\"id\":2}"), "{\"error\":{\"code\":-32601,\"message\":\"method not found\"},\"id\":2,\"jsonrpc\":\"2.0\"}");
    EXPECT_EQ(body_of("{\"id\":2,\"method\":5}"),
              "{\"error\":{\"code\":-32601,\"message\":\"method not found\"},\"id\":2,\"jsonrpc\":\"2.0\"}");
    // The private mode leaves the resource list alone.
    with_state([](AppState& s) { s.mcp_config.private_mode = true; });
    EXPECT_EQ(rpc("resources/list"), cases[4].answer);
}

TEST_F(RpcTest, BatchMessagesRunInOrder) {
    std::string body =
        "[{\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"add_clip\",\"arguments\":{\"text\":\"first\"}}},"
        "{\"method\":\"ping\"},5,"
        "{\"id\":2,\"method\":\"tools/call\",\"params\":{\"name\":\"get_clip\",\"arguments\":{\"id\":0}}}]";
    auto answers = nlohmann::json::parse(post(body).body);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["id"], 1);
    EXPECT_EQ(answers[0]["result"]["content"][0]["text"], "added clip 0");
    EXPECT_EQ(answers[1]["id"], 2);
    EXPECT_FALSE(answers[1]["result"]["isError"].get<bool>());
}

TEST_F(RpcTest, ToolCatalogue) {
    auto all = nlohmann::json::parse(rpc("tools/list", "{\"cursor\":\"x\"}"))["result"]["tools"];
    std::vector<std::string> names;
    for (auto& t : all) names.push_back(t["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"search_clips", "list_clips", "get_clip", "list_quick_slots", "get_stats",
                                               "add_clip", "pin_clip", "set_quick_slot", "copy_to_clipboard",
                                               "delete_clip", "clear_history", "paste_clip"}));
    EXPECT_EQ(all[2].dump(),
              "{\"description\":\"指定 ID のクリップ本文を取得する\",\"inputSchema\":{\"properties\":{\"id\":{\"type\":"
              "\"integer\"}},\"required\":[\"id\"],\"type\":\"object\"},\"name\":\"get_clip\"}");
    EXPECT_EQ(all[0].dump(),
              "{\"description\":\"クリップボード履歴をあいまい検索する\",\"inputSchema\":{\"properties\":{\"limit\":{"
              "\"description\":\"最大件数（既定 20）\",\"type\":\"integer\"},\"query\":{\"description\":\"検索語\","
              "\"type\":\"string\"}},\"required\":[\"query\"],\"type\":\"object\"},\"name\":\"search_clips\"}");
    EXPECT_EQ(all[1]["inputSchema"].dump(),
              "{\"properties\":{\"limit\":{\"type\":\"integer\"},\"offset\":{\"type\":\"integer\"},\"pinned_only\":{"
              "\"type\":\"boolean\"},\"type\":{\"description\":\"text|url|email|code|files|image\",\"type\":\"string\"}},"
              "\"type\":\"object\"}");
    EXPECT_EQ(all[1]["description"], "クリップボード履歴を一覧取得する（ピン優先・新着順）");
    EXPECT_EQ(all[3]["description"], "クイックスロット（定型文）一覧を取得する");
    EXPECT_EQ(all[4]["description"], "使用統計を取得する");
    EXPECT_EQ(all[5]["description"], "履歴に新しいテキストを追加する（実クリップボードは変更しない）");
    EXPECT_EQ(all[6]["description"], "指定 ID のピン留めを設定する");
    EXPECT_EQ(all[7]["description"], "クイックスロットを設定する（slot: 1-9 または a-z）");
    EXPECT_EQ(all[8]["description"], "テキストを実クリップボードに書き込む");
    EXPECT_EQ(all[9]["description"], "指定 ID のクリップを削除する");
    EXPECT_EQ(all[10]["description"], "ピン留め以外の履歴を全削除する");
    EXPECT_EQ(all[11]["description"], "テキスト（または ID）をクリップボードへ書き込み、前面アプリへ自動ペーストする");
    EXPECT_EQ(all[7]["inputSchema"].dump(),
              "{\"properties\":{\"content\":{\"type\":\"string\"},\"name\":{\"type\":\"string\"},\"slot\":{\"type\":"
              "\"string\"}},\"required\":[\"slot\",\"content\"],\"type\":\"object\"}");
    EXPECT_EQ(all[6]["inputSchema"]["required"].dump(), "[\"id\",\"pinned\"]");
    EXPECT_EQ(all[11]["inputSchema"].dump(),
              "{\"properties\":{\"id\":{\"type\":\"integer\"},\"text\":{\"type\":\"string\"}},\"type\":\"object\"}");
    for (int i : {3, 4, 10}) EXPECT_EQ(all[i]["inputSchema"].dump(), "{\"properties\":{},\"type\":\"object\"}");

    with_state([](AppState& s) { s.mcp_config.private_mode = true; });
    EXPECT_EQ(nlohmann::json::parse(rpc("tools/list"))["result"]["tools"], all);
    with_state([](AppState& s) { s.mcp_config.readonly_master = true; });
    auto reading = nlohmann::json::parse(rpc("tools/list"))["result"]["tools"];
    ASSERT_EQ(reading.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(reading[i], all[i]);
}

TEST_F(RpcTest, Resources) {
    add_entry(1, "old", false, {"t"}, 100);
    add_entry(2, "pinned entry", true, {}, 200);
    add_entry(3, "newest", false, {}, 300);
    add_entry(4, "hidden", false, {}, 400);
    with_state([](AppState& s) {
        s.mcp_hidden_ids = {4};
        s.quick_slots = {{"b", "Bee", "buzz"}, {"1", "One", "uno"}};
    });
    auto read = [&](const std::string& uri_json) {
        return rpc("resources/read", "{\"uri\":" + uri_json + "}");
    };
    auto text_of = [&](const std::string& answer) {
        auto j = nlohmann::json::parse(answer);
        return j["result"]["contents"][0]["text"].get<std::string>();
    };
    auto error_of = [&](const std::string& answer) {
        auto j = nlohmann::json::parse(answer);
        return std::to_string(j["error"]["code"].get<int>()) + " " + j["error"]["message"].get<std::string>();
    };
    EXPECT_EQ(text_of(read("\"tovarine://history\"")),
              "[{\"char_count\":12,\"created_at\":200,\"id\":2,\"pinned\":true,\"preview\":\"pinned entry\",\"tags\":[],"
              "\"type\":\"text\"},{\"char_count\":6,\"created_at\":300,\"id\":3,\"pinned\":false,\"preview\":\"newest\","
              "\"tags\":[],\"type\":\"text\"},{\"char_count\":3,\"created_at\":100,\"id\":1,\"pinned\":false,"
              "\"preview\":\"old\",\"tags\":[\"t\"],\"type\":\"text\"}]");
    EXPECT_EQ(read("\"tovarine://history/+3\""),
              "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{\"contents\":[{\"mimeType\":\"application/json\",\"text\":"
              "\"{\\\"char_count\\\":6,\\\"created_at\\\":300,\\\"id\\\":3,\\\"pinned\\\":false,\\\"preview\\\":"
              "\\\"newest\\\",\\\"tags\\\":[],\\\"text\\\":\\\"newest\\\",\\\"type\\\":\\\"text\\\"}\",\"uri\":"
              "\"tovarine://history/+3\"}]}}");
    EXPECT_EQ(text_of(read("\"tovarine://quick-slots\"")),
              "[{\"content\":\"buzz\",\"name\":\"Bee\",\"slot\":\"b\"},{\"content\":\"uno\",\"name\":\"One\",\"slot\":\"1\"}]");
    const std::pair<std::string, std::string> errors[] = {
        {"\"tovarine://history/\"", "-32602 bad uri"},
        {"\"tovarine://history/-3\"", "-32602 bad uri"},
        {"\"tovarine://history/ 3\"", "-32602 bad uri"},
        {"\"tovarine://history/3 \"", "-32602 bad uri"},
        {"\"tovarine://history/++3\"", "-32602 bad uri"},
        {"\"tovarine://history/18446744073709551616\"", "-32602 bad uri"},
        {"\"tovarine://history/18446744073709551615\"", "-32000 not found"},
        {"\"tovarine://history/4\"", "-32000 not found"},
        {"\"tovarine://history/99\"", "-32000 not found"},
        {"\"tovarine://History\"", "-32602 unknown resource"},
        {"\"\"", "-32602 unknown resource"},
        {"5", "-32602 unknown resource"},
    };
    for (const auto& [uri, error] : errors) EXPECT_EQ(error_of(read(uri)), error) << uri;
    EXPECT_EQ(error_of(rpc("resources/read", "{}")), "-32602 unknown resource");

    with_state([](AppState& s) { s.mcp_hidden_ids = {1, 2, 3, 4}; s.quick_slots.clear(); });
    EXPECT_EQ(text_of(read("\"tovarine://history\"")), "[]");
    EXPECT_EQ(text_of(read("\"tovarine://quick-slots\"")), "[]");
    with_state([](AppState& s) { s.mcp_config.private_mode = true; });
    for (const char* uri : {"\"tovarine://history\"", "\"tovarine://quick-slots\"", "\"nonsense\""})
        EXPECT_EQ(error_of(read(uri)), "-32000 MCP private mode is on") << uri;
    with_state([](AppState& s) { EXPECT_TRUE(s.mcp_audit.empty()); });  // reads are not logged
}
