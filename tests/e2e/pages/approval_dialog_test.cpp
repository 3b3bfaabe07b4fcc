// MCP approvals in the real program: two clients ask at once; the history window asks
// the user one request at a time, in the order they came, each answer reaching only its
// own call, while a third client's requests are answered meanwhile.
#include <future>

#include <httplib.h>

#include "pages_fixture.h"

namespace tov::e2e {
namespace {

const std::string kToken(64, 'b');

// One JSON-RPC call on a connection of its own; the answer's body, or "" when none came.
std::string post(int port, const nlohmann::json& call, int timeout_secs = 90) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(timeout_secs);
    httplib::Headers headers{{"Authorization", "Bearer " + kToken}, {"Accept", "application/json, text/event-stream"}};
    auto answer = client.Post("/mcp", headers, call.dump(), "application/json");
    return answer ? answer->body : "";
}

// The text a tools/call answered, or the raw body when it is not one.
std::string tool_text(const std::string& body) {
    auto reply = nlohmann::json::parse(body, nullptr, false);
    if (reply.is_discarded() || !reply.contains("result")) return body;
    return reply["result"]["content"][0].value("text", body);
}

std::future<std::string> copy_call(int port, const std::string& text) {
    nlohmann::json call = {{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "tools/call"},
                           {"params", {{"name", "copy_to_clipboard"}, {"arguments", {{"text", text}}}}}};
    return std::async(std::launch::async, [port, call] { return tool_text(post(port, call)); });
}

bool answered(std::future<std::string>& call) { return call.wait_for(0ms) == std::future_status::ready; }

// The approval dialog's accent-coloured Approve button shows in the window's middle.
bool dialog_shown(const WindowBox& window) {
    return take_area(window, 40, 150, window.width - 80, window.height - 300).count(accent_like) >= 400;
}

TEST(ApprovalDialog, TwoClientsAreAskedOneAtATimeInTheirOrderEachAnswerReachingItsOwnCall) {
    ProgramProcess program;
    const int port = unused_loopback_port();
    ASSERT_GT(port, 0);
    write_mcp_settings(program, port, kToken, {{"copy_to_clipboard", true}});
    program.start();
    const nlohmann::json ping = {{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}};
    ASSERT_TRUE(wait_until([&] { return post(port, ping, 5).find("\"result\"") != std::string::npos; })) << program_log(program);

    // A window is mapped only once its page has started (its event subscriptions made):
    // once shown, the history page is listening.
    press_shortcut("ctrl+shift+v");
    ASSERT_TRUE(wait_for_focused_history(program)) << program_log(program);

    std::optional<WindowBox> history = wait_for_focused_history(program);
    ASSERT_TRUE(history) << program_log(program);

    // The first client asks; the history window shows its dialog.
    auto first = copy_call(port, "first client's text");
    ASSERT_TRUE(wait_until([&] { return dialog_shown(*history); }))
        << "no dialog for the first request; the call " << (answered(first) ? "answered " + first.get() : "waits") << "\n"
        << program_log(program);
    // The second asks while the first waits; a third client is served meanwhile.
    auto second = copy_call(port, "second client's text");
    std::this_thread::sleep_for(500ms);
    EXPECT_NE(post(port, ping, 5).find("\"result\""), std::string::npos) << "a ping waited for the approvals";
    EXPECT_FALSE(answered(first));
    EXPECT_FALSE(answered(second));

    // The dialog has the keyboard on Deny: Tab to Approve, Enter answers the first request only.
    std::this_thread::sleep_for(700ms);  // a dialog takes answers half a second after it came
    press_keys("Tab Return");
    ASSERT_EQ(first.wait_for(20s), std::future_status::ready) << "the first call was not answered";
    EXPECT_EQ(first.get(), "copied to clipboard");
    EXPECT_TRUE(wait_until([] { return xclip_read() == "first client's text"; })) << xclip_read();
    // The second request now shows in its turn, still waiting for its own answer.
    std::this_thread::sleep_for(1000ms);
    EXPECT_FALSE(answered(second)) << "the second call was answered with the first one's answer";
    EXPECT_TRUE(dialog_shown(*history)) << "the second request is not shown";

    // The next dialog takes the keyboard on Deny: Enter refuses the second call; the
    // clipboard keeps the first text.
    press_keys("Return");
    ASSERT_EQ(second.wait_for(20s), std::future_status::ready) << "the second call was not answered";
    EXPECT_EQ(second.get(), "operation not approved");
    EXPECT_EQ(xclip_read(), "first client's text");
    EXPECT_TRUE(wait_until([&] { return !dialog_shown(*history); }, 5000ms)) << "a dialog is left on screen";
}

}  // namespace
}  // namespace tov::e2e
