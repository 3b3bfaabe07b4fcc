#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/state_file.h"
#include "mcp/mcp_init.h"
#include "mcp/mcp_settings.h"
#include "mcp/mcp_token.h"
#include "support/fake_app_handle.h"

using namespace tov;
using tov::testing::FakeAppHandle;

namespace {

bool is_lower_hex_token(const std::string& t) {
    if (t.size() != 64) return false;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Random sources a test run can be handed.
bool no_random_bytes(std::span<std::uint8_t>) { return false; }
bool counting_bytes(std::span<std::uint8_t> out) {
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 8);
    return true;
}

const char* kValidFile =
    "{\"enabled\":true,\"auto_start\":false,\"port\":5000,\"token\":\"abc\",\"readonly_master\":true,"
    "\"redact_secrets\":false,\"private_mode\":true,\"require_approval\":{\"paste_clip\":false}}";

}  // namespace

TEST(McpSettingsFile, PrettyFormIsExact) {
    McpConfig c = default_mcp_config();
    c.token = "t0k";
    c.require_approval = {{"clear_history", true}, {"paste_clip", false}};
    EXPECT_EQ(mcp_config_to_pretty_json(c),
              "{\n"
              "  \"enabled\": false,\n"
              "  \"auto_start\": true,\n"
              "  \"port\": 47600,\n"
              "  \"token\": \"t0k\",\n"
              "  \"readonly_master\": false,\n"
              "  \"redact_secrets\": false,\n"
              "  \"private_mode\": false,\n"
              "  \"require_approval\": {\n"
              "    \"clear_history\": true,\n"
              "    \"paste_clip\": false\n"
              "  }\n"
              "}");
    c.require_approval.clear();
    EXPECT_NE(mcp_config_to_pretty_json(c).find("\"require_approval\": {}\n}"), std::string::npos);
    EXPECT_EQ(write_mcp_config_json(c),
              "{\"enabled\":false,\"auto_start\":true,\"port\":47600,\"token\":\"t0k\",\"readonly_master\":false,"
              "\"redact_secrets\":false,\"private_mode\":false,\"require_approval\":{}}");
}

TEST(McpSettingsFile, ReadsObjectArrayAndRoundTrip) {
    auto c = read_mcp_config(kValidFile);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->enabled);
    EXPECT_FALSE(c->auto_start);
    EXPECT_EQ(c->port, 5000);
    EXPECT_EQ(c->token, "abc");
    EXPECT_TRUE(c->readonly_master);
    EXPECT_TRUE(c->private_mode);
    EXPECT_EQ(c->require_approval, (std::map<std::string, bool>{{"paste_clip", false}}));
    EXPECT_EQ(read_mcp_config(mcp_config_to_pretty_json(*c)), c);
    auto a = read_mcp_config("[false,true,1,\"x\",false,false,false,{}]");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->port, 1);
    EXPECT_TRUE(a->require_approval.empty());
    // One more member of any name is skipped.
    std::string extra = std::string(kValidFile);
    extra.insert(1, "\"other\":[1,{\"x\":null}],");
    EXPECT_TRUE(read_mcp_config(extra));
}

TEST(McpSettingsFile, RefusesEveryBadVariant) {
    auto replace = [](std::string from, std::string to) {
        std::string s = kValidFile;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string cases[] = {
        replace("\"private_mode\":true,", ""),
        replace("\"port\":5000", "\"port\":65536"),
        replace("\"port\":5000", "\"port\":\"5000\""),
        replace("\"port\":5000", "\"port\":-1"),
        replace("\"port\":5000", "\"port\":5000.0"),
        replace("\"enabled\":true", "\"enabled\":null"),
        replace("\"enabled\":true", "\"enabled\":1"),
        replace("\"token\":\"abc\"", "\"token\":null"),
        replace("{\"paste_clip\":false}", "{\"paste_clip\":0}"),
        replace("{\"paste_clip\":false}", "[]"),
        replace("\"enabled\":true", "\"enabled\":true,\"enabled\":true"),
        std::string(kValidFile) + " x",
        "\xEF\xBB\xBF" + std::string(kValidFile),
        "[false,true,1,\"x\",false,false,false]",
        "[]",
        "",
        "null",
    };
    for (const std::string& c : cases) EXPECT_FALSE(read_mcp_config(c)) << c;
    EXPECT_TRUE(read_mcp_config(" \t\r\n" + std::string(kValidFile) + " \n"));
}

TEST(McpToken, GeneratedTokensAreRandomHex) {
    McpRunParts run;
    std::string a = generate_mcp_token(run), b = generate_mcp_token(run);
    EXPECT_TRUE(is_lower_hex_token(a)) << a;
    EXPECT_TRUE(is_lower_hex_token(b)) << b;
    EXPECT_NE(a, b);
    std::string hex;
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
    append_hex_bytes(hex, bytes);
    EXPECT_EQ(hex, "000fa0ff");
}

TEST(McpToken, TheTokenIsTheRunsRandomBytesOrNothing) {
    McpRunParts run;
    run.random_source = no_random_bytes;
    EXPECT_EQ(generate_mcp_token(run), "");
    run.random_source = counting_bytes;
    EXPECT_EQ(generate_mcp_token(run), "0008101820283038404850586068707880889098a0a8b0b8c0c8d0d8e0e8f0f8");
    run.random_source = nullptr;
    EXPECT_TRUE(is_lower_hex_token(generate_mcp_token(run)));
}

TEST(McpToken, ConstantTimeComparison) {
    EXPECT_TRUE(equal_in_constant_time("abc", "abc"));
    EXPECT_TRUE(equal_in_constant_time("", ""));
    EXPECT_FALSE(equal_in_constant_time("abc", "abd"));
    EXPECT_FALSE(equal_in_constant_time("abc", "abcd"));
    EXPECT_FALSE(equal_in_constant_time("abc", ""));
}

TEST(InitMcp, FirstRunCreatesPrivateFileWithToken) {
    FakeAppHandle app;
    init_mcp(app, app.shared);
    auto path = *app.data_folder / "mcp_settings.json";
    auto text = read_file(path);
    ASSERT_TRUE(text);
    auto saved = read_mcp_config(*text);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->enabled);
    EXPECT_TRUE(saved->auto_start);
    EXPECT_EQ(saved->port, 47600);
    EXPECT_TRUE(is_lower_hex_token(saved->token));
    EXPECT_EQ(saved->require_approval.size(), 4u);
    EXPECT_EQ(app.shared.state.mcp_config, *saved);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(app.data_folder->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(InitMcp, KeepsFileAddsMissingApprovalsWithoutSaving) {
    FakeAppHandle app;
    std::string file = kValidFile;
    ASSERT_TRUE(write_state_file(app.own_run_parts.writer, *app.data_folder / "mcp_settings.json", file).ok());
    ASSERT_TRUE(write_state_file(app.own_run_parts.writer, *app.data_folder / "mcp_hidden.json", " [3, 17,3] ").ok());
    init_mcp(app, app.shared);
    const McpConfig& c = app.shared.state.mcp_config;
    EXPECT_EQ(c.token, "abc");  // kept as it is, whatever its form
    EXPECT_EQ(c.port, 5000);
    EXPECT_EQ(c.require_approval,
              (std::map<std::string, bool>{
                  {"clear_history", true}, {"copy_to_clipboard", true}, {"delete_clip", true}, {"paste_clip", false}}));
    EXPECT_EQ(app.shared.state.mcp_hidden_ids, (std::set<std::uint64_t>{3, 17}));
    EXPECT_EQ(read_file(*app.data_folder / "mcp_settings.json"), file);
}

TEST(InitMcp, EmptyTokenIsMadeAndSavedBeforeApprovalsAreAdded) {
    FakeAppHandle app;
    ASSERT_TRUE(write_state_file(app.own_run_parts.writer, *app.data_folder / "mcp_settings.json",
                                  "[true,true,47601,\"\",false,false,false,{}]").ok());
    init_mcp(app, app.shared);
    auto saved = read_mcp_config(*read_file(*app.data_folder / "mcp_settings.json"));
    ASSERT_TRUE(saved);
    EXPECT_TRUE(is_lower_hex_token(saved->token));
    EXPECT_TRUE(saved->require_approval.empty());
    EXPECT_EQ(saved->port, 47601);
    EXPECT_EQ(app.shared.state.mcp_config.require_approval.size(), 4u);
}

TEST(InitMcp, UnreadableFilesGiveDefaults) {
    FakeAppHandle app;
    ASSERT_TRUE(
        write_state_file(app.own_run_parts.writer, *app.data_folder / "mcp_settings.json", "{\"enabled\":true}").ok());
    ASSERT_TRUE(write_state_file(app.own_run_parts.writer, *app.data_folder / "mcp_hidden.json", "[1,-2]").ok());
    app.shared.state.mcp_hidden_ids = {9};
    init_mcp(app, app.shared);
    McpConfig expected = default_mcp_config();
    expected.token = app.shared.state.mcp_config.token;
    EXPECT_TRUE(is_lower_hex_token(expected.token));
    EXPECT_EQ(app.shared.state.mcp_config, expected);
    EXPECT_TRUE(app.shared.state.mcp_hidden_ids.empty());
}

TEST(InitMcp, WithoutRandomBytesTheTokenStaysEmptyAndNothingIsSaved) {
    FakeAppHandle app;
    app.own_run_parts.mcp.random_source = no_random_bytes;
    init_mcp(app, app.shared);
    EXPECT_EQ(app.shared.state.mcp_config.token, "");
    EXPECT_FALSE(read_file(*app.data_folder / "mcp_settings.json"));
}

TEST(InitMcp, NoDataFolderRunsOnDefaults) {
    FakeAppHandle app;
    app.data_folder.reset();
    init_mcp(app, app.shared);
    EXPECT_EQ(app.shared.state.mcp_config.token.size(), 64u);
    EXPECT_FALSE(std::filesystem::exists(app.root / "data"));
}
