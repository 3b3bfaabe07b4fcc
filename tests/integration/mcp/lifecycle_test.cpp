/*
 * Takes the server through starting, stopping, changes of token and port, and failed binds, and
 * compares what it says with what it does. Each test changes the settings through a command or
 * straight in the state. It then waits for status events, because a start or stop finishes apart
 * from the call that asked for it. Only after that does it read the running flag and ping the port
 * over HTTP. The order of the recorded events matters as much as their content: several tests
 * compare the whole list since the first start.
 */
#include "mcp_test_server.h"
#include "support/thread_runs.h"

using namespace tov;
using namespace tov::testing;

namespace {
const std::string kPing = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";

// An unknown command fails the test here, and a failure result is returned so that the caller
// still has something to read. EXPECT is used because ASSERT cannot stand in a function that
// returns a value.
CommandResult command(FakeAppHandle& app, const char* name, nlohmann::json args = nlohmann::json::object()) {
    auto r = try_dispatch_command(app, name, args);
    EXPECT_TRUE(r);
    return r ? *r : CommandResult::failure("unknown");
}
}  // namespace

class LifecycleTest : public McpServerTest {
protected:
    // Gives 0 when no HTTP answer came at all, which tells a port without a server from one that
    // refuses the token with 401. The client is new on each call, so no connection kept from an
    // earlier server can answer.
    int ping_status(std::uint16_t on_port, const std::string& with_token) {
        httplib::Client c("127.0.0.1", on_port);
        auto res = c.Post("/", {{"Authorization", "Bearer " + with_token}}, kPing, "application/json");
        return res ? res->status : 0;
    }
    // Puts each status event into one string such as "listening:5000", in the order recorded, so
    // that a test can compare order and ports in one step.
    std::vector<std::string> status_states() {
        std::vector<std::string> out;
        for (auto& e : app.events_named("mcp-server-status"))
            out.push_back(e.payload["state"].get<std::string>() + ":" + std::to_string(e.payload["port"].get<int>()));
        return out;
    }
};

TEST_F(LifecycleTest, StartServeAndStop) {
    EXPECT_FALSE(mcp_running_flag(app));
    start_and_wait();
    EXPECT_TRUE(mcp_running_flag(app));
    EXPECT_EQ(command(app, "get_mcp_running").value, true);
    EXPECT_EQ(ping_status(port, token), 200);
    auto listening = app.events_named("mcp-server-status");
    ASSERT_EQ(listening.size(), 1u);
    // The whole payload is compared as text, so an additional field fails too. The JSON library
    // sorts keys, hence "port" before "state".
    EXPECT_EQ(listening[0].payload.dump(), "{\"port\":" + std::to_string(port) + ",\"state\":\"listening\"}");

    EXPECT_EQ(command(app, "set_mcp_enabled", {{"enabled", false}}).value, false);
    ASSERT_TRUE(wait_until([&] { return count_status("stopped", port) == 1; }));
    EXPECT_FALSE(mcp_running_flag(app));
    EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::seconds(10)));
    EXPECT_EQ(ping_status(port, token), 0);  // nothing listens any more
    EXPECT_EQ(status_states().size(), 2u);   // no new server was started
}

// A serving server with no client sleeps until a connection or a stop needs it: none of
// its threads wakes by itself.
TEST_F(LifecycleTest, AnIdleServerWakesNothing) {
    if (kSanitizerThreadWakes) GTEST_SKIP() << "ThreadSanitizer's own thread wakes this process";
    start_and_wait();
    EXPECT_EQ(ping_status(port, token), 200);
    // The memory kept for the request goes back two seconds after it.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // Signed, so that a second count smaller than the first gives a negative difference instead of
    // wrapping to a huge one.
    const std::int64_t before = static_cast<std::int64_t>(runs_of_other_threads());
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::int64_t woke = static_cast<std::int64_t>(runs_of_other_threads()) - before;
    // Two wakes are allowed as slack. A thread polling once a second would come to about three in
    // this time and fail.
    EXPECT_LE(woke, 2) << "the server's threads woke " << woke << " times in 3 s";
    EXPECT_EQ(ping_status(port, token), 200);
}

TEST_F(LifecycleTest, SwitchedOffStartsNothing) {
    with_state([](AppState& s) { s.mcp_config.enabled = false; });
    start_mcp_server(app, app.shared);
    EXPECT_FALSE(current_mcp_server(app));
    // With a timeout of zero nothing can be waited for: there must be no server left to end
    // already.
    EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::milliseconds(0)));
    EXPECT_TRUE(app.events.empty());
}

TEST_F(LifecycleTest, NewTokenRestartsOnTheSamePort) {
    start_and_wait();
    std::string old_token = token;
    CommandResult r = command(app, "regenerate_mcp_token");
    ASSERT_TRUE(r.ok);
    std::string new_token = r.value.get<std::string>();
    EXPECT_EQ(new_token.size(), 64u);
    EXPECT_NE(new_token, old_token);
    // The first "listening" is from start_and_wait, so the second on the same port can only be the
    // restarted server.
    ASSERT_TRUE(wait_until([&] { return count_status("listening", port) == 2; }));
    EXPECT_EQ(status_states(), (std::vector<std::string>{"listening:" + std::to_string(port),
                                                         "stopped:" + std::to_string(port),
                                                         "listening:" + std::to_string(port)}));
    // 401 and not 0: the port is served again, and it is the old token that is refused.
    EXPECT_EQ(ping_status(port, old_token), 401);
    EXPECT_EQ(ping_status(port, new_token), 200);
    EXPECT_TRUE(mcp_running_flag(app));
}

TEST_F(LifecycleTest, PortChangeWhileServingKeepsTheFlag) {
    start_and_wait();
    std::uint16_t new_port = free_port();
    ASSERT_TRUE(command(app, "set_mcp_port", {{"port", new_port}}).ok);
    ASSERT_TRUE(wait_until([&] { return count_status("listening", new_port) == 1 && count_status("stopped", port) == 1; }));
    // Read only after both events, when the old server's end has had its chance to clear a flag
    // that now belongs to the new one.
    EXPECT_TRUE(mcp_running_flag(app));
    EXPECT_EQ(ping_status(new_port, token), 200);
    EXPECT_EQ(ping_status(port, token), 0);
}

// The pages take the last status they are sent as the server's: on every change of port
// the old server's "stopped" comes before the new one's "listening", so the last says
// it listens.
TEST_F(LifecycleTest, APortChangeTellsTheOldStoppedBeforeTheNewListening) {
    start_and_wait();
    // Grows by two entries per change, so ten changes must leave exactly 21 events.
    std::vector<std::string> expected{"listening:" + std::to_string(port)};
    std::uint16_t current = port;
    for (int change = 0; change < 10; ++change) {
        std::uint16_t next = free_port();
        ASSERT_TRUE(command(app, "set_mcp_port", {{"port", next}}).ok);
        ASSERT_TRUE(wait_until([&] { return count_status("listening", next) == 1 && count_status("stopped", current) == 1; }));
        expected.push_back("stopped:" + std::to_string(current));
        expected.push_back("listening:" + std::to_string(next));
        current = next;
    }
    EXPECT_EQ(status_states(), expected);
    EXPECT_TRUE(mcp_running_flag(app));
    EXPECT_EQ(ping_status(current, token), 200);
}

TEST_F(LifecycleTest, TakenPortGivesErrorAfterEightAttempts) {
    PortHolder other(port);
    auto started = std::chrono::steady_clock::now();
    start_mcp_server(app, app.shared);
    ASSERT_TRUE(wait_until([&] { return count_status("error", port) == 1; }));
    // Eight attempts with a pause after each.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
    EXPECT_FALSE(mcp_running_flag(app));
    EXPECT_EQ(command(app, "get_mcp_running").value, false);
    EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::seconds(10)));
    // One event for the whole run of attempts: the failed tries in between are not reported one by
    // one.
    EXPECT_EQ(status_states().size(), 1u);
}

TEST_F(LifecycleTest, StopWhileBindingEndsWithoutEvent) {
    PortHolder other(port);
    start_mcp_server(app, app.shared);
    // Long enough for binding to have begun, and well inside the 1.5 seconds or more that the
    // attempts take on a held port, so the stop arrives between tries.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop_mcp_server(app);
    EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::seconds(10)));
    // Neither "error" nor "stopped" may appear, as this server never listened.
    EXPECT_TRUE(app.events_named("mcp-server-status").empty());
}

TEST_F(LifecycleTest, PortZeroAndMissingTokenAreNotServed) {
    with_state([](AppState& s) { s.mcp_config.port = 0; });
    start_mcp_server(app, app.shared);
    ASSERT_TRUE(wait_until([&] { return count_status("error", 0) == 1; }));
    with_state([&](AppState& s) {
        s.mcp_config.port = port;
        s.mcp_config.token.clear();
    });
    stop_mcp_server(app);
    start_mcp_server(app, app.shared);
    // The port is a usable one again, so this error comes from the cleared token. It is counted
    // under its own port and cannot be mistaken for the first, which was sent with port 0.
    ASSERT_TRUE(wait_until([&] { return count_status("error", port) == 1; }));
    EXPECT_EQ(ping_status(port, ""), 0);
    EXPECT_FALSE(mcp_running_flag(app));
}

TEST_F(LifecycleTest, SettingsSurviveInTheFile) {
    std::uint16_t other = free_port();
    ASSERT_TRUE(command(app, "set_mcp_port", {{"port", other}}).ok);
    stop_mcp_server(app);
    EXPECT_TRUE(wait_for_mcp_server_end(app, std::chrono::seconds(10)));
    auto text = read_file(*app.data_folder / "mcp_settings.json");
    ASSERT_TRUE(text);
    // The comma closes the number: without it, a search for 5000 would also be met by 50001.
    EXPECT_NE(text->find("\"port\": " + std::to_string(other) + ","), std::string::npos);
    EXPECT_NE(text->find("\"token\": \"" + token + "\""), std::string::npos);
}

TEST_F(LifecycleTest, APortInUseIsTheCommandsAnswer) {
    struct Case {
        const char* name;
        std::function<CommandResult(std::uint16_t taken)> run;
    };
    const Case cases[] = {
        {"a new port", [&](std::uint16_t taken) { return command(app, "set_mcp_port", {{"port", taken}}); }},
        {"switching on", [&](std::uint16_t taken) {
             command(app, "set_mcp_enabled", {{"enabled", false}});
             // Written straight into the state while the server is off, so that switching on is
             // the command that first meets the taken port.
             with_state([&](AppState& s) { s.mcp_config.port = taken; });
             return command(app, "set_mcp_enabled", {{"enabled", true}});
         }},
    };
    start_and_wait();
    for (const Case& c : cases) {
        std::uint16_t taken = free_port();
        // Holds the port until the end of this pass, so it is still taken when the setting and the
        // flag are checked.
        PortHolder other(taken);
        CommandResult r = c.run(taken);
        EXPECT_FALSE(r.ok) << c.name;
        // A failed command carries its message in the value, here ending in the system's own words
        // for the bind error.
        EXPECT_EQ(r.value, "port " + std::to_string(taken) + " could not be used: Address already in use") << c.name;
        EXPECT_FALSE(mcp_running_flag(app)) << c.name;
        // The setting is kept: the server starts once the port is free.
        with_state([&](AppState& s) { EXPECT_EQ(s.mcp_config.port, taken) << c.name; });
    }
    // A free port answers as before.
    std::uint16_t free = free_port();
    // The last case left the server enabled but not running, so setting a free port is enough to
    // start it.
    CommandResult r = command(app, "set_mcp_port", {{"port", free}});
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.value.is_null());
    // Read without waiting for an event: the command answers only once the outcome of the bind is
    // known.
    EXPECT_TRUE(mcp_running_flag(app));
}
