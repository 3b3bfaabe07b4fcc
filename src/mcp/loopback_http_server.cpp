#include "mcp/loopback_http_server.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tov {

struct LoopbackHttpServer {
    httplib::Server http;
    HttpHandler handler;
    std::mutex handler_mutex;  // held for the whole handling of one request
    bool closing = false;      // guarded by handler_mutex
    std::atomic<bool> listener_done{false};
    bool stopped = false;  // only the owning server thread looks at it
    std::thread listener;
};

namespace {

constexpr int kWorkers = 8;

std::vector<std::pair<std::string, std::string>> header_list(const httplib::Request& req) {
    // The header map keeps fields of one name in the order received, which is all the
    // endpoint relies on (the last of a name counts).
    return {req.headers.begin(), req.headers.end()};
}

bool may_carry_body(const httplib::Request& req) {
    if (req.has_header("Transfer-Encoding")) return true;
    return req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0";
}

// A malformed length counts as too large: it cannot be honoured.
bool declared_length_above(const std::string& declared, std::size_t limit) {
    if (declared.empty() || declared.size() > 18) return true;
    std::uint64_t value = 0;
    for (char c : declared) {
        if (c < '0' || c > '9') return true;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value > limit;
}

void write_answer(const HttpAnswer& answer, httplib::Response& res) {
    res.status = answer.status;
    res.set_content(answer.body, answer.content_type.c_str());
    if (answer.close_connection) res.set_header("Connection", "close");
}

void serve(LoopbackHttpServer& server, const httplib::Request& req, httplib::Response& res,
           const httplib::ContentReader* reader) {
    std::lock_guard<std::mutex> lock(server.handler_mutex);
    if (server.closing) {
        // Accepted just before the server was stopped: it is not served any more.
        write_answer({503, "text/plain; charset=UTF-8", "server stopped", true}, res);
        return;
    }
    bool body_read = false;
    HttpRequest request;
    request.method = req.method;
    request.headers = header_list(req);
    if (reader) {
        request.read_body = [&](std::string& out) {
            body_read = true;
            if (req.has_header("Content-Length")) {
                // Refuse a declared size above the limit before reading anything.
                if (declared_length_above(req.get_header_value("Content-Length"), kMaxBodyBytes))
                    return BodyRead::too_large;
            }
            bool too_large = false;
            bool ok = (*reader)([&](const char* data, std::size_t length) {
                if (out.size() + length > kMaxBodyBytes) {
                    too_large = true;
                    return false;
                }
                out.append(data, length);
                return true;
            });
            if (too_large) return BodyRead::too_large;
            return ok ? BodyRead::complete : BodyRead::failed;
        };
    }
    HttpAnswer answer = server.handler(request);
    // A body left unread on the connection would be taken for the next request.
    if (!body_read && may_carry_body(req)) answer.close_connection = true;
    write_answer(answer, res);
}

void only_reuse_address(socket_t sock) {
    // Never SO_REUSEPORT: a second socket must not share the port.
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
}

}  // namespace

void stop_listening(LoopbackHttpServer& server) {
    if (server.stopped) return;
    server.stopped = true;
    // stop() acts only on a running server: wait until the listener runs or has ended.
    while (server.listener.joinable() && !server.http.is_running() && !server.listener_done.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server.http.stop();
}

void LoopbackServerDeleter::operator()(LoopbackHttpServer* server) const {
    if (!server) return;
    stop_listening(*server);
    // Workers end once their kept-alive connections close or time out.
    if (server->listener.joinable()) server->listener.join();
    delete server;
}

LoopbackServerPtr bind_loopback_server(std::uint16_t port, HttpHandler handler) {
    LoopbackServerPtr server(new LoopbackHttpServer);
    server->handler = std::move(handler);
    httplib::Server& http = server->http;
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    http.set_socket_options(only_reuse_address);
    http.set_tcp_nodelay(true);
    http.set_keep_alive_max_count(1000);
    http.set_payload_max_length(kMaxBodyBytes);
    LoopbackHttpServer* raw = server.get();
    http.set_pre_routing_handler([raw](const httplib::Request& req, httplib::Response& res) {
        if (req.method == "POST") return httplib::Server::HandlerResponse::Unhandled;
        serve(*raw, req, res, nullptr);
        return httplib::Server::HandlerResponse::Handled;
    });
    http.Post(".*", [raw](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
        serve(*raw, req, res, &reader);
    });
    if (!http.bind_to_port("127.0.0.1", port)) return nullptr;
    server->listener = std::thread([raw] {
        raw->http.listen_after_bind();
        raw->listener_done.store(true);
    });
    return server;
}

bool close_when_idle(LoopbackHttpServer& server, const std::function<bool()>& check) {
    std::lock_guard<std::mutex> lock(server.handler_mutex);
    if (!check()) return false;
    server.closing = true;
    return true;
}

bool has_failed(const LoopbackHttpServer& server) { return server.listener_done.load(); }

}  // namespace tov
