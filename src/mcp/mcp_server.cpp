#include "mcp/mcp_server.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/allocator_tuning.h"
#include "mcp/loopback_http_server.h"
#include "mcp/mcp_approval.h"
#include "mcp/mcp_http.h"
#include "mcp/mcp_settings.h"
#include "mcp/mcp_token.h"

namespace tov {
namespace {

// Threads that serve right now: a thread leaving its loop while a newer one serves
// must not make the server look stopped.
std::atomic<int> g_serving{0};
std::atomic<int> g_alive{0};

constexpr int kBindAttempts = 8;
constexpr auto kBindPause = std::chrono::milliseconds(200);
constexpr auto kReceiveWait = std::chrono::milliseconds(400);

// Wakes the serving threads when a stop is asked, so they need not poll their flag. Never
// destroyed: a serving thread is detached and may still wait on them while the program
// ends, and destroying a condition variable that is waited on blocks the exit.
std::mutex& stop_mutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::condition_variable& stop_asked() {
    static auto* asked = new std::condition_variable;
    return *asked;
}

void emit_status(AppHandle& app, std::uint16_t port, const char* state) {
    nlohmann::json payload = nlohmann::json::object();
    payload["port"] = port;
    payload["state"] = state;
    app.emit_event("mcp-server-status", payload);
}

bool stop_requested(const McpServerHandle& handle) { return handle->load(); }

// Sleeps up to the wait, waking early when the stop flag is set.
void wait_or_stop(const McpServerHandle& handle, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(stop_mutex());
    stop_asked().wait_for(lock, wait, [&] { return stop_requested(handle); });
}

}  // namespace

bool mcp_running_flag() { return g_serving.load() > 0; }

int mcp_server_threads_alive() { return g_alive.load(); }

void start_mcp_server(AppHandle& app, SharedState& shared) {
    std::uint16_t port;
    std::string token;
    std::string hidden_unreadable;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.state.mcp_config.enabled) return;
        port = shared.state.mcp_config.port;
        token = shared.state.mcp_config.token;
        hidden_unreadable = shared.state.mcp_hidden_unreadable;
    }
    // Without the hidden list every hidden entry would be served.
    if (!hidden_unreadable.empty()) {
        nlohmann::json payload = {{"port", port}, {"state", "error"}, {"reason", hidden_unreadable}};
        app.emit_event("mcp-server-status", payload);
        return;
    }
    McpServerHandle handle = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.state.mcp_server = handle;
    }
    // The thread is not kept: it ends by itself once its flag is set.
    g_alive.fetch_add(1);
    std::thread([&app, &shared, port, token = std::move(token), handle] {
        run_mcp_server(app, shared, port, token, handle);
        g_alive.fetch_sub(1);
    }).detach();
}

void stop_mcp_server(SharedState& shared) {
    std::optional<McpServerHandle> handle;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        handle = std::move(shared.state.mcp_server);
        shared.state.mcp_server.reset();
    }
    if (handle && *handle) {
        {
            std::lock_guard<std::mutex> lock(stop_mutex());
            (*handle)->store(true);
        }
        stop_asked().notify_all();
    }
    // A call waiting for the user would keep the old server, and its port, for up to a
    // minute: it is refused, so the server can end and the next one bind.
    refuse_pending_approvals();
}

void run_mcp_server(AppHandle& app, SharedState& shared, std::uint16_t port, std::string token, McpServerHandle handle) {
    // Without a token every request would be refused, and port 0 would bind a port the
    // pages are never told of: neither is served.
    if (token.empty() || port == 0) {
        if (!stop_requested(handle)) emit_status(app, port, "error");
        return;
    }
    HttpHandlers handler;
    handler.check = [token](const HttpRequest& request) { return check_http_request(request, token); };
    handler.handle = [&app, &shared, token](const HttpRequest& request) {
        HttpAnswer answer = handle_http_request(app, shared, request, token);
        release_kept_memory_when_quiet();
        return answer;
    };
    LoopbackServerPtr server;
    for (int attempt = 0; attempt < kBindAttempts && !server; ++attempt) {
        if (stop_requested(handle)) return;
        server = bind_loopback_server(port, handler);
        if (!server) std::this_thread::sleep_for(kBindPause);
    }
    if (!server) {
        emit_status(app, port, "error");
        return;
    }
    g_serving.fetch_add(1);
    emit_status(app, port, "listening");
    for (;;) {
        // The flag is looked at only between requests, as a request (an approval wait
        // included) is always answered first.
        if (close_when_idle(*server, [&] { return stop_requested(handle); })) break;
        if (has_failed(*server)) break;
        wait_or_stop(handle, kReceiveWait);
    }
    stop_listening(*server);  // frees the port
    g_serving.fetch_sub(1);
    emit_status(app, port, "stopped");
    server.reset();
}

bool set_mcp_enabled(bool enabled, AppHandle& app, SharedState& shared) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        McpConfig& config = shared.state.mcp_config;
        config.enabled = enabled;
        if (config.token.empty()) config.token = generate_mcp_token();
        save_mcp_settings(app, config);
    }
    stop_mcp_server(shared);
    start_mcp_server(app, shared);
    return enabled;
}

void set_mcp_port(std::uint16_t port, AppHandle& app, SharedState& shared) {
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.state.mcp_config.port = port;
        save_mcp_settings(app, shared.state.mcp_config);
    }
    stop_mcp_server(shared);
    start_mcp_server(app, shared);
}

std::string regenerate_mcp_token(AppHandle& app, SharedState& shared) {
    std::string token = generate_mcp_token();
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        // When no random bytes can be had the old token is dropped all the same (the
        // user wants it to stop working); with no token the server stays off.
        shared.state.mcp_config.token = token;
        save_mcp_settings(app, shared.state.mcp_config);
    }
    stop_mcp_server(shared);
    start_mcp_server(app, shared);
    return token;
}

}  // namespace tov
