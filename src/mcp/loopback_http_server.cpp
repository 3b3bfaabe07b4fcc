#include "mcp/loopback_http_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/named_thread.h"
#include "mcp/peer_owner.h"

namespace tov {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxConnections = 128;
// Past the limit, room is made by closing an idle connection; a connection younger than
// this is never closed for it (its request is most likely on the way), so while only
// such are there more are kept, up to the hard limit.
constexpr auto kNewConnectionGrace = std::chrono::seconds(2);
constexpr std::size_t kHardMaxConnections = 2 * kMaxConnections;
constexpr auto kHeadDeadline = std::chrono::seconds(10);
constexpr auto kRequestDeadline = std::chrono::seconds(60);
constexpr auto kWriteDeadline = std::chrono::seconds(30);
// The library closes a connection on which nothing moved for this long (an idle
// kept-alive peer, a reader that stopped reading); bytes trickling in before a request
// line is whole are cut off by the head deadline after it.
constexpr unsigned kIdleSeconds = 30;
constexpr auto kIdleTimeout = std::chrono::seconds(kIdleSeconds);
// A request head (request line and fields) and the read buffer share this.
constexpr std::size_t kConnectionMemory = 64 * 1024;

enum class Phase { waiting, head, body, handling, answering };

struct Peer {
    int fd = -1;
    Phase phase = Phase::waiting;
    Clock::time_point accepted;
    Clock::time_point since;  // of the phase
    bool trusted = false;     // has presented the token: a request of it passed the checks
    bool closing = false;     // shut down by us, the library has yet to notice
};

struct Exchange;

}  // namespace

struct LoopbackHttpServer {
    HttpHandlers handlers;
    std::uint16_t port = 0;
    int listen_fd = -1;
    MHD_Daemon* daemon = nullptr;

    std::mutex mutex;  // guards everything below
    std::condition_variable changed;
    std::unordered_map<MHD_Connection*, Peer> peers;
    int in_flight = 0;  // requests handed over whose answer is not sent yet
    bool stop = false;
    bool shutdown = false;

    std::thread clock;
};

namespace {

struct Exchange {
    LoopbackHttpServer* server = nullptr;
    MHD_Connection* connection = nullptr;
    bool checked = false;
    bool handed_over = false;
    bool too_large = false;
    std::size_t body_bytes = 0;  // as received, kept or not
    HttpRequest request;
    std::optional<HttpAnswer> answer;  // guarded by the server's mutex once handed over
};

bool just_arrived(const Peer& p, Clock::time_point now) { return !p.trusted && now - p.accepted < kNewConnectionGrace; }

void close_peer(Peer& p) {
    p.closing = true;
    // The library sees the end on its next read and lets the connection go; the socket
    // stays open until then, so it is never another one's.
    ::shutdown(p.fd, SHUT_RDWR);
}

// The longest idle connection (or, with idle false, the oldest unfinished request) of
// those that have presented the token or of those that have not; never one being
// answered, or one that has just arrived.
Peer* longest_waiting(LoopbackHttpServer& server, bool trusted, bool idle, Clock::time_point now) {
    Peer* victim = nullptr;
    for (auto& [connection, p] : server.peers) {
        if (p.closing || p.trusted != trusted || just_arrived(p, now)) continue;
        bool matches = idle ? p.phase == Phase::waiting : p.phase == Phase::head || p.phase == Phase::body;
        if (matches && (!victim || p.since < victim->since)) victim = &p;
    }
    return victim;
}

// Makes room for a new connection. Those that have never presented the token go first.
// One that has goes only when no other is left: while fresh connections without the
// token are there, the table grows to its hard bound instead, so a flood of them never
// takes the place of a client that has shown it is ours.
bool make_room(LoopbackHttpServer& server, Clock::time_point now) {
    Peer* victim = longest_waiting(server, false, true, now);
    if (!victim) victim = longest_waiting(server, false, false, now);
    bool untrusted_left = false;
    for (const auto& [connection, p] : server.peers)
        if (!p.closing && !p.trusted) untrusted_left = true;
    if (!victim && !untrusted_left) victim = longest_waiting(server, true, true, now);
    if (!victim && !untrusted_left) victim = longest_waiting(server, true, false, now);
    if (!victim) return false;
    close_peer(*victim);
    return true;
}

std::size_t open_peers(const LoopbackHttpServer& server) {
    std::size_t n = 0;
    for (const auto& [connection, p] : server.peers)
        if (!p.closing) ++n;
    return n;
}

Clock::time_point deadline_of(const Peer& p) {
    switch (p.phase) {
        case Phase::waiting: return p.since + kIdleTimeout + kHeadDeadline;
        case Phase::head: return p.since + kHeadDeadline;
        case Phase::body: return p.since + kRequestDeadline;
        case Phase::handling: return Clock::time_point::max();
        case Phase::answering: return p.since + kWriteDeadline;
    }
    return Clock::time_point::max();
}

// Cuts off the requests that take too long as a whole, which the library's timeout
// (renewed by every byte) does not, and after the stop the connections waiting for
// nothing.
void watch_deadlines(LoopbackHttpServer& server) {
    std::unique_lock<std::mutex> lock(server.mutex);
    while (!server.shutdown) {
        Clock::time_point now = Clock::now();
        // Without a deadline to keep, it sleeps until a connection, a request or the stop
        // tells it of one (changed).
        Clock::time_point next = Clock::time_point::max();
        for (auto& [connection, p] : server.peers) {
            if (p.closing) continue;
            bool waits_for_nothing = p.phase == Phase::waiting || p.phase == Phase::head || p.phase == Phase::body;
            if ((server.stop && waits_for_nothing) || deadline_of(p) <= now) close_peer(p);
            else next = std::min(next, deadline_of(p));
        }
        if (next == Clock::time_point::max()) server.changed.wait(lock);
        else server.changed.wait_until(lock, next);
    }
}

// Only our own user's programs may talk to the server: the token is a secret of the
// user, but a connection alone costs the server room, so another user's is closed
// before anything of it is read.
MHD_Result accept_peer(void* cls, const sockaddr* address, socklen_t size) {
    auto& server = *static_cast<LoopbackHttpServer*>(cls);
    if (address->sa_family != AF_INET || size < static_cast<socklen_t>(sizeof(sockaddr_in))) return MHD_NO;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(server.port);
    std::optional<uid_t> owner = loopback_peer_owner(*reinterpret_cast<const sockaddr_in*>(address), local);
    return owner && *owner == ::geteuid() ? MHD_YES : MHD_NO;
}

void on_connection(void* cls, MHD_Connection* connection, void**, MHD_ConnectionNotificationCode code) {
    auto& server = *static_cast<LoopbackHttpServer*>(cls);
    std::lock_guard<std::mutex> lock(server.mutex);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        server.peers.erase(connection);
        return;
    }
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    Peer p;
    p.fd = info ? info->connect_fd : -1;
    p.accepted = p.since = Clock::now();
    bool keep = !server.stop && p.fd >= 0;
    if (keep && open_peers(server) >= kMaxConnections && !make_room(server, p.accepted) &&
        open_peers(server) >= kHardMaxConnections)
        keep = false;
    Peer& added = server.peers[connection] = p;
    if (!keep && p.fd >= 0) close_peer(added);
    // The deadline watcher learns of the new connection's deadline.
    server.changed.notify_all();
}

void set_phase(LoopbackHttpServer& server, MHD_Connection* connection, Phase phase) {
    std::lock_guard<std::mutex> lock(server.mutex);
    auto it = server.peers.find(connection);
    if (it == server.peers.end()) return;
    it->second.phase = phase;
    it->second.since = Clock::now();
    // A new phase may bring its deadline nearer.
    server.changed.notify_all();
}

void trust(LoopbackHttpServer& server, MHD_Connection* connection) {
    std::lock_guard<std::mutex> lock(server.mutex);
    auto it = server.peers.find(connection);
    if (it != server.peers.end()) it->second.trusted = true;
}

// Called once a request line is whole: the request's own record starts here.
void* on_request_line(void* cls, const char*, MHD_Connection* connection) {
    auto& server = *static_cast<LoopbackHttpServer*>(cls);
    set_phase(server, connection, Phase::head);
    auto* exchange = new Exchange;
    exchange->server = &server;
    exchange->connection = connection;
    return exchange;
}

void on_completed(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto& server = *static_cast<LoopbackHttpServer*>(cls);
    auto* exchange = static_cast<Exchange*>(*context);
    *context = nullptr;
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        auto it = server.peers.find(connection);
        if (it != server.peers.end()) {
            it->second.phase = Phase::waiting;
            it->second.since = Clock::now();
        }
        if (exchange && exchange->handed_over) --server.in_flight;
    }
    server.changed.notify_all();
    delete exchange;
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto& request = *static_cast<HttpRequest*>(cls);
    request.headers.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

// White space around a value is no part of it; the library takes off only the white
// space before it. Done after the framing check, which must see the fields as the
// library read the request by them.
void trim_values(HttpRequest& request) {
    for (auto& [name, value] : request.headers) {
        std::size_t end = value.find_last_not_of(" \t");
        value.erase(end == std::string::npos ? 0 : end + 1);
    }
}

MHD_Result send_answer(LoopbackHttpServer& server, MHD_Connection* connection, HttpAnswer answer, bool close) {
    set_phase(server, connection, Phase::answering);
    auto* body = new std::string(std::move(answer.body));
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        body->size(), body->data(), [](void* cls) { delete static_cast<std::string*>(cls); }, body);
    if (!response) {
        delete body;
        return MHD_NO;
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type.c_str());
    if (close || answer.close_connection) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    return queued;
}

// The library takes the first of two lengths that differ, and chunks beside a length;
// it takes a field with white space before its colon as another field, and a folded
// line as more of the field's name (a folded "Transfer-Encoding" comes out as
// "Transfer-Encodingchunked"). The peer may have meant the other, so where the request
// ends is not known and the rest of the connection cannot be trusted.
bool framing_is_ambiguous(const HttpRequest& request) {
    const std::string* length = nullptr;
    int codings = 0;
    for (const auto& [name, value] : request.headers) {
        if (name.find_first_of(" \t") != std::string::npos) return true;
        std::string lower = ascii_lower(name);
        for (std::string_view framing : {"content-length", "transfer-encoding"})
            if (lower.size() > framing.size() && lower.starts_with(framing)) return true;
        if (lower == "content-length") {
            if (length && *length != value) return true;
            length = &value;
        } else if (lower == "transfer-encoding") {
            if (++codings > 1 || ascii_lower(value) != "chunked") return true;
        }
    }
    return length && codings > 0;
}

std::optional<std::size_t> declared_length(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers)
        if (ascii_lower(name) == "content-length") return std::strtoull(value.c_str(), nullptr, 10);
    return std::nullopt;
}

void hand_over(Exchange& exchange) {
    LoopbackHttpServer& server = *exchange.server;
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        ++server.in_flight;
        auto it = server.peers.find(exchange.connection);
        if (it != server.peers.end()) {
            it->second.phase = Phase::handling;
            it->second.since = Clock::now();
        }
    }
    exchange.handed_over = true;
    // Parked until the answer comes: the connection holds no thread meanwhile. The
    // answer may come before serve returns; the resume then waits for the next turn.
    MHD_suspend_connection(exchange.connection);
    Exchange* waiting = &exchange;
    server.handlers.serve(std::move(exchange.request), [waiting](HttpAnswer answer) {
        LoopbackHttpServer& owner = *waiting->server;
        {
            std::lock_guard<std::mutex> lock(owner.mutex);
            waiting->answer = std::move(answer);
        }
        MHD_resume_connection(waiting->connection);
    });
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char* method, const char*,
                      const char* upload_data, std::size_t* upload_size, void** context) {
    auto& server = *static_cast<LoopbackHttpServer*>(cls);
    auto* exchange = static_cast<Exchange*>(*context);
    if (!exchange) return MHD_NO;
    if (!exchange->checked) {
        // The head alone: a refusal ends the request before its body is read.
        exchange->checked = true;
        exchange->request.method = method;
        exchange->request.local_port = server.port;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &exchange->request);
        if (framing_is_ambiguous(exchange->request))
            return send_answer(server, connection, respond_text(400, "bad request"), true);
        trim_values(exchange->request);
        if (auto answer = server.handlers.check(exchange->request)) return send_answer(server, connection, *answer, false);
        trust(server, connection);
        if (declared_length(exchange->request).value_or(0) > kMaxBodyBytes)
            return send_answer(server, connection, respond_text(413, "payload too large"), true);
        set_phase(server, connection, Phase::body);
        return MHD_YES;
    }
    if (*upload_size > 0) {
        // A body in chunks past the limit is read on to its end, as nothing else can
        // follow it, but not kept; framing costs a few bytes a chunk, so far beyond
        // the limit it is no real client's, and the connection just ends.
        exchange->body_bytes += *upload_size;
        if (exchange->body_bytes > 2 * kMaxBodyBytes) return MHD_NO;
        if (exchange->body_bytes > kMaxBodyBytes && !exchange->too_large) {
            exchange->too_large = true;
            exchange->request.body.clear();
            exchange->request.body.shrink_to_fit();
        }
        if (!exchange->too_large) exchange->request.body.append(upload_data, *upload_size);
        *upload_size = 0;
        return MHD_YES;
    }
    if (exchange->too_large) return send_answer(server, connection, respond_text(413, "payload too large"), true);
    if (!exchange->handed_over) {
        hand_over(*exchange);
        return MHD_YES;
    }
    std::optional<HttpAnswer> answer;
    bool stopping;
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        answer = std::move(exchange->answer);
        exchange->answer.reset();
        stopping = server.stop;
    }
    if (!answer) return MHD_YES;
    return send_answer(server, connection, std::move(*answer), stopping);
}

int open_listener(std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // Never SO_REUSEPORT: a second socket must not share the port.
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(fd, 128) != 0) {
        int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

LoopbackServerPtr bind_loopback_server(std::uint16_t port, HttpHandlers handlers, int* error) {
    // Bound here rather than by the library, so that the reason a port cannot be used
    // is the system's own.
    int listen_fd = open_listener(port);
    if (listen_fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    LoopbackServerPtr server(new LoopbackHttpServer);
    server->handlers = std::move(handlers);
    server->port = port;
    server->listen_fd = listen_fd;
    LoopbackHttpServer* raw = server.get();
    raw->daemon = MHD_start_daemon(
        MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME, port, accept_peer, raw, on_request, raw,
        MHD_OPTION_LISTEN_SOCKET, listen_fd, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds,
        MHD_OPTION_CONNECTION_LIMIT, static_cast<unsigned>(4 * kHardMaxConnections), MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        kConnectionMemory, MHD_OPTION_NOTIFY_CONNECTION, on_connection, raw, MHD_OPTION_URI_LOG_CALLBACK,
        on_request_line, raw, MHD_OPTION_NOTIFY_COMPLETED, on_completed, raw, MHD_OPTION_END);
    if (!raw->daemon) {
        if (error) *error = errno ? errno : EIO;
        ::close(listen_fd);
        return nullptr;
    }
    raw->clock = start_named_thread("tov-http-clock", [raw] { watch_deadlines(*raw); });
    return server;
}

void stop_listening(LoopbackHttpServer& server) {
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        if (server.stop) return;
        server.stop = true;
    }
    server.changed.notify_all();
    MHD_socket fd = MHD_quiesce_daemon(server.daemon);
    if (fd >= 0) ::close(fd);
    server.listen_fd = -1;
}

void LoopbackServerDeleter::operator()(LoopbackHttpServer* server) const {
    if (!server) return;
    stop_listening(*server);
    {
        // Every request handed over is answered, and the answer sent, before the end.
        std::unique_lock<std::mutex> lock(server->mutex);
        server->changed.wait(lock, [&] { return server->in_flight == 0; });
        server->shutdown = true;
    }
    server->changed.notify_all();
    server->clock.join();
    MHD_stop_daemon(server->daemon);
    delete server;
}

}  // namespace tov
