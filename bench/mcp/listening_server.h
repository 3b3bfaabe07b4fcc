// The MCP server of a fake program, started for a benchmark.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "mcp/mcp_server.h"
#include "support/fake_app_handle.h"

namespace tov::bench {

// Turns the server on with this port and token, starts it and waits for its first status:
// whether it listens.
inline bool start_listening_server(tov::testing::FakeAppHandle& app, std::uint16_t port, const std::string& token) {
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.mcp_config.enabled = true;
        app.shared.state.mcp_config.port = port;
        app.shared.state.mcp_config.token = token;
    }
    tov::start_mcp_server(app, app.shared);
    for (int i = 0; i < 500 && app.events_named("mcp-server-status").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto status = app.events_named("mcp-server-status");
    return !status.empty() && status[0].payload.value("state", std::string()) == "listening";
}

}  // namespace tov::bench
