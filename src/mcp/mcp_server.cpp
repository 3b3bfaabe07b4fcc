#include "mcp/mcp_server.h"

#include <cstring>

#include "core/allocator_tuning.h"
#include "core/named_thread.h"
#include "mcp/loopback_http_server.h"
#include "mcp/mcp_http.h"
#include "mcp/mcp_settings.h"
#include "mcp/mcp_token.h"

namespace tov {
namespace {

// Workers only make answers; a call that waits for the user holds none.
constexpr int kWorkers = 8;
constexpr int kBindAttempts = 8;
constexpr auto kBindPause = std::chrono::milliseconds(200);

void emit_status(AppHandle& app, std::uint16_t port, const char* state) {
    nlohmann::json payload = nlohmann::json::object();
    payload["port"] = port;
    payload["state"] = state;
    app.emit_event("mcp-server-status", payload);
}

// Sleeps up to the wait; true when a stop was asked meanwhile.
bool wait_for_stop(McpServer& server, std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(server.mutex);
    if (wait.count() < 0) server.changed.wait(lock, [&] { return server.stop_asked.load(); });
    else server.changed.wait_for(lock, wait, [&] { return server.stop_asked.load(); });
    return server.stop_asked.load();
}

// On the reading thread: hands the request to a worker.
void take_request(McpServer& server, HttpRequest request, SendAnswer reply) {
    HttpAnswer stopped{503, "text/plain; charset=UTF-8", "server stopped", true};
    // Arrived just before the server was stopped: it is not served any more.
    if (server.stop_asked.load()) return reply(stopped);
    auto shared_reply = std::make_shared<SendAnswer>(std::move(reply));
    auto shared_request = std::make_shared<HttpRequest>(std::move(request));
    bool posted = post_work(server.workers, [&server, shared_request, shared_reply] {
        McpServer* owner = &server;
        serve_http_request(
            server.app, server.shared, std::move(*shared_request), server.token,
            [owner](const ApprovalAsk& ask, ApprovalContinuation go_on) {
                park_for_approval(owner->approvals, owner->app, ask, std::move(go_on));
            },
            [shared_reply](HttpAnswer answer) { (*shared_reply)(std::move(answer)); });
        release_kept_memory_when_quiet();
    });
    if (!posted) (*shared_reply)(stopped);
}

// The pages take the last status they get as the server's: a new server tells it
// listens only once the ones before it have told they stopped.
void wait_for_previous_status(McpServer& server) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (McpServerHandle& old : server.previous) {
        std::unique_lock<std::mutex> lock(old->mutex);
        old->changed.wait_until(lock, limit, [&] { return old->last_status_sent; });
    }
}

void mark_last_status_sent(McpServer& server) {
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.last_status_sent = true;
    }
    server.changed.notify_all();
}

void join_previous(McpServer& server) {
    for (McpServerHandle& old : server.previous)
        if (old->thread.joinable()) old->thread.join();
    server.previous.clear();
}

void run(McpServer& server) {
    LoopbackServerPtr http;
    // Without a token every request would be refused, and port 0 would bind a port the
    // pages are never told of: neither is served.
    if (server.token.empty() || server.port == 0) {
        if (!server.stop_asked.load()) emit_status(server.app, server.port, "error");
    } else {
        HttpHandlers handlers;
        handlers.check = [token = server.token](const HttpRequest& request) { return check_http_request(request, token); };
        handlers.serve = [&server](HttpRequest request, SendAnswer reply) {
            take_request(server, std::move(request), std::move(reply));
        };
        bool stopped = false;
        int error = 0;
        for (int attempt = 0; attempt < kBindAttempts && !http && !stopped; ++attempt) {
            if (server.stop_asked.load()) {
                stopped = true;
                break;
            }
            http = bind_loopback_server(server.port, handlers, &error);
            if (!http) wait_for_stop(server, kBindPause);
        }
        if (!http && !stopped) {
            std::lock_guard<std::mutex> lock(server.mutex);
            server.bind_error = "port " + std::to_string(server.port) + " could not be used: " + std::strerror(error);
        }
        if (!http && !stopped) emit_status(server.app, server.port, "error");
    }
    // Serving before the bind is told: whoever waited for the bind then finds it running.
    if (http) server.serving.store(true);
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.bind_decided = true;
    }
    server.changed.notify_all();
    if (http) {
        wait_for_previous_status(server);
        emit_status(server.app, server.port, "listening");
        join_previous(server);
        // The HTTP library goes on past a failed accept: only a stop ends the serving.
        wait_for_stop(server, std::chrono::milliseconds(-1));
        stop_listening(*http);  // frees the port
        server.serving.store(false);
        emit_status(server.app, server.port, "stopped");
    }
    mark_last_status_sent(server);
    join_previous(server);
    // The calls still waiting are refused, the answers being made are finished and sent,
    // then the connections go.
    end_approval_queue(server.approvals);
    end_workers(server.workers);
    http.reset();
    if (server.approvals.clock.joinable()) server.approvals.clock.join();
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.ended = true;
    }
    server.changed.notify_all();
}

void ask_to_stop(McpServer& server) {
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        server.stop_asked.store(true);
    }
    server.changed.notify_all();
    // A call waiting for the user would keep the old server, and its port: it is refused
    // now, so the server can end and the next one bind.
    end_approval_queue(server.approvals);
}

bool has_ended(McpServer& server) {
    std::lock_guard<std::mutex> lock(server.mutex);
    return server.ended;
}

}  // namespace

McpServer::McpServer(AppHandle& app_, SharedState& shared_, std::uint16_t port_, std::string token_)
    : app(app_), shared(shared_), port(port_), token(std::move(token_)) {}

McpServer::~McpServer() {
    if (!thread.joinable()) return;
    // The server's own thread lets go of it last once it has ended everything else.
    if (thread.get_id() != std::this_thread::get_id() && has_ended(*this)) {
        thread.join();
        return;
    }
    thread.detach();
    for (std::thread& worker : workers.threads)
        if (worker.joinable()) worker.detach();
    if (approvals.clock.joinable()) approvals.clock.detach();
}

McpServerHandle current_mcp_server(AppHandle& app) {
    McpRunParts& run = app.run_parts().mcp;
    std::lock_guard<std::mutex> lock(run.servers_mutex);
    return run.current;
}

bool mcp_running_flag(AppHandle& app) {
    McpServerHandle server = current_mcp_server(app);
    return server && server->serving.load();
}

namespace {

McpServerHandle start_server(AppHandle& app, SharedState& shared) {
    std::uint16_t port;
    std::string token;
    std::string hidden_unreadable;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        if (!shared.state.mcp_config.enabled) return nullptr;
        port = shared.state.mcp_config.port;
        token = shared.state.mcp_config.token;
        hidden_unreadable = shared.state.mcp_hidden_unreadable;
    }
    // Without the hidden list every hidden entry would be served.
    if (!hidden_unreadable.empty()) {
        nlohmann::json payload = {{"port", port}, {"state", "error"}, {"reason", hidden_unreadable}};
        app.emit_event("mcp-server-status", payload);
        return nullptr;
    }
    auto server = std::make_shared<McpServer>(app, shared, port, std::move(token));
    McpServerHandle replaced;
    {
        McpRunParts& run = app.run_parts().mcp;
        std::lock_guard<std::mutex> lock(run.servers_mutex);
        replaced = std::move(run.current);
        if (run.stopped) server->previous.push_back(std::move(run.stopped));
        run.stopped.reset();
        run.current = server;
    }
    // A server still there was not stopped first: it is now, and this one joins it.
    if (replaced) {
        ask_to_stop(*replaced);
        server->previous.push_back(std::move(replaced));
    }
    McpServer* raw = server.get();
    start_workers(raw->workers, kWorkers, "tov-mcp-work");
    start_approval_queue(raw->approvals, [raw](std::function<void()> task) { return post_work(raw->workers, std::move(task)); });
    // The thread holds the server until it has ended its workers and its clock: a handle
    // let go meanwhile (a state replaced, the program's end) never frees what it still uses.
    raw->thread = start_named_thread("tov-mcp", [keep = server] { run(*keep); });
    return server;
}

// Why the server could not bind its port, once its attempts are over.
std::optional<std::string> bind_outcome(const McpServerHandle& server) {
    if (!server) return std::nullopt;
    std::unique_lock<std::mutex> lock(server->mutex);
    server->changed.wait(lock, [&] { return server->bind_decided; });
    return server->bind_error;
}

// What a settings change answers: the port that could not be used, else the reason the
// change could not be saved (it holds until the program ends, and the next save retries).
std::optional<std::string> bound_and_saved(std::optional<std::string> bind_error, const Outcome& saved) {
    if (bind_error) return bind_error;
    if (saved.failed()) return saved.error();
    return std::nullopt;
}

}  // namespace

void start_mcp_server(AppHandle& app, SharedState& shared) { start_server(app, shared); }

void stop_mcp_server(AppHandle& app) {
    McpRunParts& run = app.run_parts().mcp;
    McpServerHandle server, displaced;
    {
        std::lock_guard<std::mutex> lock(run.servers_mutex);
        server = std::move(run.current);
        run.current.reset();
        if (server) {
            displaced = std::move(run.stopped);
            run.stopped = server;
        }
    }
    // A start always takes the stopped one over, so nothing is displaced in practice;
    // were one, it is let go here, outside the lock.
    displaced.reset();
    if (server) ask_to_stop(*server);
}

bool wait_for_mcp_server_end(AppHandle& app, std::chrono::milliseconds limit) {
    McpRunParts& run = app.run_parts().mcp;
    McpServerHandle current, stopped;
    {
        std::lock_guard<std::mutex> lock(run.servers_mutex);
        current = run.current;
        stopped = run.stopped;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    for (const McpServerHandle& server : {current, stopped}) {
        if (!server) continue;
        std::unique_lock<std::mutex> lock(server->mutex);
        if (!server->changed.wait_until(lock, end, [&] { return server->ended; })) return false;
        lock.unlock();
        if (server->thread.joinable() && server->thread.get_id() != std::this_thread::get_id()) server->thread.join();
    }
    return true;
}

std::optional<std::string> set_mcp_enabled(bool enabled, AppHandle& app, SharedState& shared) {
    Outcome saved = edit_and_save(app, shared, kMcpSettingsFile, &AppState::mcp_config, [&](McpConfig& config) {
        config.enabled = enabled;
        if (config.token.empty()) config.token = generate_mcp_token(app.run_parts().mcp);
    });
    stop_mcp_server(app);
    return bound_and_saved(bind_outcome(start_server(app, shared)), saved);
}

std::optional<std::string> set_mcp_port(std::uint16_t port, AppHandle& app, SharedState& shared) {
    Outcome saved = edit_and_save(app, shared, kMcpSettingsFile, &AppState::mcp_config,
                                  [port](McpConfig& config) { config.port = port; });
    stop_mcp_server(app);
    return bound_and_saved(bind_outcome(start_server(app, shared)), saved);
}

std::string regenerate_mcp_token(AppHandle& app, SharedState& shared) {
    std::string token = generate_mcp_token(app.run_parts().mcp);
    // When no random bytes can be had the old token is dropped all the same (the user
    // wants it to stop working); with no token the server stays off.
    edit_and_save(app, shared, kMcpSettingsFile, &AppState::mcp_config,
                  [&token](McpConfig& config) { config.token = token; });
    stop_mcp_server(app);
    start_mcp_server(app, shared);
    return token;
}

}  // namespace tov
