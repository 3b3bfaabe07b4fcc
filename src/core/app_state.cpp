#include "core/app_state.h"

#include <chrono>

namespace tov {

McpConfig default_mcp_config() {
    McpConfig c;
    // The tools whose rows in the MCP tool table ask for approval by default; the MCP
    // layer is above this one, and a test of that table holds the two together.
    for (const char* tool : {"copy_to_clipboard", "delete_clip", "clear_history", "paste_clip"})
        c.require_approval[tool] = true;
    return c;
}

AppState default_app_state() {
    AppState s;
    s.mcp_config = default_mcp_config();
    return s;
}

namespace {
std::atomic<ClockSource> g_clock{nullptr};

std::int64_t system_millis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

void set_clock_for_tests(ClockSource source) { g_clock.store(source); }

std::uint64_t unix_now_millis() {
    ClockSource source = g_clock.load();
    std::int64_t ms = source ? source() : system_millis();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t unix_now_secs() { return unix_now_millis() / 1000; }

}  // namespace tov
