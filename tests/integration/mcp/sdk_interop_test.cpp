// The official MCP TypeScript client (tests/mcp-sdk) against our running server, as the
// README tells a user to connect: over HTTP with the header, and over stdio through
// mcp-remote.
#include <cstdio>
#include <sys/wait.h>

#include "mcp_test_server.h"

using namespace tov;
using namespace tov::testing;

class SdkInteropTest : public McpServerTest {
protected:
    // Runs one of the scripts with the server's port and token; its whole output.
    std::string run_script(const std::string& script, const std::string& env = "") {
        const std::string folder = std::string(TOV_SOURCE_DIR) + "/tests/mcp-sdk";
        std::string command = "cd '" + folder + "' && " + env + " node " + script + " " + std::to_string(port) + " " +
                              token + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        EXPECT_NE(pipe, nullptr);
        if (!pipe) return {};
        std::string output;
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof(buf), pipe)) output.append(buf, n);
        int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        return output;
    }
};

TEST_F(SdkInteropTest, OfficialClientWorksAgainstTheServer) {
    const std::string folder = std::string(TOV_SOURCE_DIR) + "/tests/mcp-sdk";
    ASSERT_TRUE(std::filesystem::exists(folder + "/node_modules/@modelcontextprotocol/sdk"))
        << "run scripts/install-deps first";
    add_entry(1, "already there");
    with_state([](AppState& s) { s.quick_slots = {{"g", "Greeting", "hello"}}; });
    start_and_wait();

    std::string command = "cd '" + folder + "' && node client.mjs " + std::to_string(port) + " " + token + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof(buf), pipe)) output.append(buf, n);
    int status = ::pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_NE(output.find("sdk interop: ok"), std::string::npos) << output;

    // What the client did is in the state and the access log.
    with_state([](AppState& s) {
        ASSERT_EQ(s.history.items().size(), 2u);
        EXPECT_EQ(s.history.items()[1].text, "from the SDK client");
        std::vector<std::string> tools;
        for (auto& e : s.mcp_audit) tools.push_back(e.tool);
        EXPECT_EQ(tools, (std::vector<std::string>{"add_clip", "search_clips", "list_clips", "get_clip",
                                                   "list_quick_slots", "get_stats", "get_clip"}));
    });
}

TEST_F(SdkInteropTest, AStdioClientConnectsThroughMcpRemote) {
    const std::string folder = std::string(TOV_SOURCE_DIR) + "/tests/mcp-sdk";
    ASSERT_TRUE(std::filesystem::exists(folder + "/node_modules/mcp-remote")) << "run scripts/install-deps first";
    start_and_wait();
    // mcp-remote keeps files of its own under the home folder: one of the test's.
    std::filesystem::path home = *app.data_folder / "home";
    std::filesystem::create_directories(home);
    std::string output = run_script("stdio_bridge.mjs", "HOME='" + home.string() + "'");
    EXPECT_NE(output.find("stdio bridge: ok"), std::string::npos) << output;
    with_state([](AppState& s) {
        ASSERT_EQ(s.history.items().size(), 1u);
        EXPECT_EQ(s.history.items()[0].text, "through the stdio bridge");
    });
}
