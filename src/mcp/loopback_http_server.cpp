#include "mcp/loopback_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "mcp/http_request_reader.h"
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
constexpr auto kIdleTimeout = std::chrono::seconds(30);
constexpr auto kWriteDeadline = std::chrono::seconds(30);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr std::size_t kReadChunk = 64 * 1024;

enum class Phase { waiting, head, body, handling };

struct Connection {
    int fd = -1;
    Phase phase = Phase::waiting;
    std::string in;
    std::string out;
    std::size_t out_sent = 0;
    HttpHead head;
    bool continue_sent = false;
    bool close_after_write = false;
    bool broken = false;  // the peer is gone while its answer is being made
    Clock::time_point accepted;
    bool served = false;  // has sent a whole request
    Clock::time_point last_activity;
    Clock::time_point request_started;
    Clock::time_point write_started;
};

struct Done {
    std::uint64_t connection = 0;
    std::string bytes;
    bool close_after = false;
};

const char* reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 202: return "Accepted";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 403: return "Forbidden";
        case 405: return "Method Not Allowed";
        case 413: return "Payload Too Large";
        case 431: return "Request Header Fields Too Large";
        case 503: return "Service Unavailable";
        default: return "Status";
    }
}

std::string encode_answer(const HttpAnswer& answer, bool head_request, bool close) {
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
    out += "Content-Type: " + answer.content_type + "\r\n";
    out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (!head_request) out += answer.body;
    return out;
}

}  // namespace

struct LoopbackHttpServer {
    HttpHandlers handlers;
    std::uint16_t port = 0;
    int listen_fd = -1;
    int wake_fd = -1;

    std::mutex mutex;  // guards everything below
    std::condition_variable listener_closed;
    std::vector<Done> done;
    int jobs_in_flight = 0;     // requests handed over and not answered yet
    bool stop = false;          // listening ends
    bool listen_closed = false;
    bool shutdown = false;      // everything ends once answers in flight are sent

    std::atomic<bool> failed{false};
    bool stopped = false;  // only the owning server thread looks at it

    std::thread io;

    std::map<std::uint64_t, Connection> connections;  // the io thread's own
    std::uint64_t next_connection = 1;
    Clock::time_point accept_paused_until{};
};

namespace {

void wake(LoopbackHttpServer& server) {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(server.wake_fd, &one, sizeof(one));
}

void drain_wake(LoopbackHttpServer& server) {
    std::uint64_t value;
    [[maybe_unused]] ssize_t n = ::read(server.wake_fd, &value, sizeof(value));
}

void close_connection(LoopbackHttpServer& server, std::map<std::uint64_t, Connection>::iterator it) {
    ::close(it->second.fd);
    server.connections.erase(it);
}

void queue_answer(Connection& c, const HttpAnswer& answer, bool head_request, bool close) {
    if (c.out_sent == c.out.size()) {
        c.out.clear();
        c.out_sent = 0;
        c.write_started = Clock::now();
    }
    c.out += encode_answer(answer, head_request, close);
    if (close) c.close_after_write = true;
}

// Answers from the reading side always end the connection: the rest of what the
// peer sent cannot be trusted to start a new request.
void refuse(Connection& c, int status, const char* text) {
    queue_answer(c, respond_text(static_cast<std::uint16_t>(status), text), c.head.method == "HEAD", true);
    c.in.clear();
}

HttpRequest request_from_head(const HttpHead& head, std::uint16_t port) {
    HttpRequest request;
    request.method = head.method;
    request.headers = head.headers;
    request.local_port = port;
    return request;
}

// Takes every whole request out of the received bytes, as far as the connection may go.
void advance(LoopbackHttpServer& server, std::uint64_t id, Connection& c) {
    while (!c.close_after_write && c.phase != Phase::handling) {
        if (c.phase == Phase::waiting) {
            if (c.in.empty()) return;
            c.phase = Phase::head;
            c.request_started = Clock::now();
            c.continue_sent = false;
        }
        if (c.phase == Phase::head) {
            ReadStatus status = read_http_head(c.in, c.head);
            if (status == ReadStatus::incomplete) return;
            if (status == ReadStatus::too_large) return refuse(c, 431, "request header fields too large");
            if (status == ReadStatus::bad) return refuse(c, 400, "bad request");
            bool has_body = c.head.chunked || c.head.content_length > 0;
            if (auto answer = server.handlers.check(request_from_head(c.head, server.port))) {
                bool close = has_body || c.head.wants_close;
                queue_answer(c, *answer, c.head.method == "HEAD", close);
                if (close) {
                    c.in.clear();
                    return;
                }
                c.in.erase(0, c.head.size);
                c.phase = Phase::waiting;
                continue;
            }
            c.phase = Phase::body;
        }
        // Phase::body
        std::string body;
        std::size_t consumed = 0;
        ReadStatus status =
            read_http_body(std::string_view(c.in).substr(c.head.size), c.head, kMaxBodyBytes, body, consumed);
        if (status == ReadStatus::too_large) return refuse(c, 413, "payload too large");
        if (status == ReadStatus::bad) return refuse(c, 400, "bad request");
        if (status == ReadStatus::incomplete) {
            if (c.head.expect_continue && !c.continue_sent) {
                c.continue_sent = true;
                if (c.out_sent == c.out.size()) {
                    c.out.clear();
                    c.out_sent = 0;
                    c.write_started = Clock::now();
                }
                c.out += "HTTP/1.1 100 Continue\r\n\r\n";
            }
            return;
        }
        c.in.erase(0, c.head.size + consumed);
        c.phase = Phase::handling;
        c.served = true;
        HttpRequest request = request_from_head(c.head, server.port);
        request.body = std::move(body);
        {
            std::lock_guard<std::mutex> lock(server.mutex);
            ++server.jobs_in_flight;
        }
        LoopbackHttpServer* owner = &server;
        server.handlers.serve(std::move(request), [owner, id, head_request = c.head.method == "HEAD",
                                                   close_after = c.head.wants_close](HttpAnswer answer) {
            bool close = close_after || answer.close_connection;
            Done d{id, encode_answer(answer, head_request, close), close};
            {
                std::lock_guard<std::mutex> lock(owner->mutex);
                owner->done.push_back(std::move(d));
                --owner->jobs_in_flight;
            }
            wake(*owner);
        });
    }
}

// Sends what it can now; false when the connection broke.
bool flush(Connection& c) {
    while (c.out_sent < c.out.size()) {
        ssize_t n = ::send(c.fd, c.out.data() + c.out_sent, c.out.size() - c.out_sent, MSG_NOSIGNAL);
        if (n > 0) {
            c.out_sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

enum class ReadEnd { open, peer_done, broken };

ReadEnd read_some(Connection& c) {
    char buffer[kReadChunk];
    for (;;) {
        ssize_t n = ::recv(c.fd, buffer, sizeof(buffer), 0);
        if (n > 0) {
            c.in.append(buffer, static_cast<std::size_t>(n));
            c.last_activity = Clock::now();
            // Enough to decide on; the reader refuses what is beyond its limits.
            if (c.in.size() > 2 * kMaxBodyBytes + kMaxHeadBytes + kReadChunk) return ReadEnd::open;
            continue;
        }
        if (n == 0) return ReadEnd::peer_done;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadEnd::open;
        return ReadEnd::broken;
    }
}

bool just_arrived(const Connection& c, Clock::time_point now) { return !c.served && now - c.accepted < kNewConnectionGrace; }

// Makes room for a new connection: the longest idle goes first, then the oldest
// unfinished request; one being answered, or one that has just arrived, is never closed.
bool make_room(LoopbackHttpServer& server) {
    const Clock::time_point now = Clock::now();
    auto victim = server.connections.end();
    for (auto it = server.connections.begin(); it != server.connections.end(); ++it) {
        const Connection& c = it->second;
        if (c.phase != Phase::waiting || c.out_sent < c.out.size() || just_arrived(c, now)) continue;
        if (victim == server.connections.end() || c.last_activity < victim->second.last_activity) victim = it;
    }
    if (victim == server.connections.end()) {
        for (auto it = server.connections.begin(); it != server.connections.end(); ++it) {
            const Connection& c = it->second;
            if (c.phase != Phase::head && c.phase != Phase::body) continue;
            if (just_arrived(c, now)) continue;
            if (victim == server.connections.end() || c.request_started < victim->second.request_started) victim = it;
        }
    }
    if (victim == server.connections.end()) return false;
    close_connection(server, victim);
    return true;
}

// Only our own user's programs may talk to the server: the token is a secret of the
// user, but a connection alone costs the server room, so another user's is closed
// before anything of it is read.
bool from_our_user(const sockaddr_in& peer, std::uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    local.sin_port = htons(port);
    std::optional<uid_t> owner = loopback_peer_owner(peer, local);
    return owner && *owner == ::geteuid();
}

void accept_new(LoopbackHttpServer& server) {
    for (;;) {
        sockaddr_in peer{};
        socklen_t peer_size = sizeof(peer);
        int fd = ::accept4(server.listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM || errno == EPERM) {
                make_room(server);
                server.accept_paused_until = Clock::now() + kAcceptPause;
                return;
            }
            server.failed.store(true);
            return;
        }
        if (peer.sin_family != AF_INET || !from_our_user(peer, server.port)) {
            ::close(fd);
            continue;
        }
        if (server.connections.size() >= kMaxConnections && !make_room(server) &&
            server.connections.size() >= kHardMaxConnections) {
            ::close(fd);
            continue;
        }
        int yes = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
        Connection c;
        c.fd = fd;
        c.accepted = Clock::now();
        c.last_activity = c.accepted;
        server.connections.emplace(server.next_connection++, std::move(c));
    }
}

Clock::time_point deadline_of(const Connection& c) {
    if (c.out_sent < c.out.size()) return c.write_started + kWriteDeadline;
    switch (c.phase) {
        case Phase::waiting: return c.last_activity + kIdleTimeout;
        case Phase::head: return c.request_started + kHeadDeadline;
        case Phase::body: return c.request_started + kRequestDeadline;
        case Phase::handling: return Clock::time_point::max();
    }
    return Clock::time_point::max();
}

void take_answers(LoopbackHttpServer& server, bool stopping) {
    std::vector<Done> ready;
    {
        std::lock_guard<std::mutex> lock(server.mutex);
        ready.swap(server.done);
    }
    for (Done& d : ready) {
        auto it = server.connections.find(d.connection);
        if (it == server.connections.end()) continue;
        Connection& c = it->second;
        if (c.broken) {
            close_connection(server, it);
            continue;
        }
        if (c.out_sent == c.out.size()) {
            // Nothing else waits to be sent: the answer is taken as it is, not copied.
            c.out = std::move(d.bytes);
            c.out_sent = 0;
            c.write_started = Clock::now();
        } else {
            c.out += d.bytes;
        }
        if (d.close_after) c.close_after_write = true;
        c.phase = Phase::waiting;
        c.last_activity = Clock::now();
        if (!stopping) advance(server, it->first, c);  // a request sent right behind the last one
        if (!flush(c)) close_connection(server, it);
    }
}

void io_loop(LoopbackHttpServer& server) {
    std::vector<pollfd> fds;
    std::vector<std::uint64_t> ids;
    for (;;) {
        bool stopping, shutting_down;
        int in_flight;
        {
            std::lock_guard<std::mutex> lock(server.mutex);
            stopping = server.stop;
            shutting_down = server.shutdown;
            in_flight = server.jobs_in_flight;
        }
        take_answers(server, stopping);
        if (stopping && server.listen_fd >= 0) {
            ::close(server.listen_fd);
            server.listen_fd = -1;
            {
                std::lock_guard<std::mutex> lock(server.mutex);
                server.listen_closed = true;
            }
            server.listener_closed.notify_all();
        }
        Clock::time_point now = Clock::now();
        Clock::time_point next = now + std::chrono::seconds(1);
        for (auto it = server.connections.begin(); it != server.connections.end();) {
            Connection& c = it->second;
            bool writing = c.out_sent < c.out.size();
            bool finished = !writing && c.phase != Phase::handling && (c.close_after_write || stopping);
            if (finished || deadline_of(c) <= now) {
                auto gone = it++;
                close_connection(server, gone);
                continue;
            }
            next = std::min(next, deadline_of(c));
            ++it;
        }
        if (shutting_down && in_flight == 0 && server.connections.empty()) return;

        fds.clear();
        ids.clear();
        fds.push_back({server.wake_fd, POLLIN, 0});
        ids.push_back(0);
        bool listening = server.listen_fd >= 0 && !server.failed.load();
        if (listening && now >= server.accept_paused_until) {
            fds.push_back({server.listen_fd, POLLIN, 0});
            ids.push_back(0);
        } else if (listening) {
            next = std::min(next, server.accept_paused_until);
        }
        std::size_t first_connection = fds.size();
        for (auto& [id, c] : server.connections) {
            if (c.broken) continue;
            short events = 0;
            if (c.phase != Phase::handling && !c.close_after_write && !stopping) events |= POLLIN;
            if (c.out_sent < c.out.size()) events |= POLLOUT;
            if (!events) continue;
            fds.push_back({c.fd, events, 0});
            ids.push_back(id);
        }
        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(wait, 0)));
        if (ready < 0 && errno != EINTR) {
            server.failed.store(true);
            std::this_thread::sleep_for(kAcceptPause);
            continue;
        }
        if (ready <= 0) continue;
        if (fds[0].revents) drain_wake(server);
        if (first_connection == 2 && fds[1].revents) accept_new(server);
        for (std::size_t i = first_connection; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            auto it = server.connections.find(ids[i]);
            if (it == server.connections.end()) continue;
            Connection& c = it->second;
            bool alive = true;
            if (fds[i].revents & POLLOUT) alive = flush(c);
            if (alive && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) && (fds[i].events & POLLIN)) {
                ReadEnd end = read_some(c);
                advance(server, it->first, c);
                if (end == ReadEnd::broken) alive = false;
                // A peer that only shut its sending side still gets the answer to a
                // whole request; then the connection ends.
                else if (end == ReadEnd::peer_done && c.phase != Phase::handling && c.out_sent == c.out.size()) alive = false;
                else if (end == ReadEnd::peer_done) c.close_after_write = true;
                if (alive) alive = flush(c);
            } else if (fds[i].revents & (POLLHUP | POLLERR)) {
                alive = false;
            }
            if (alive) continue;
            if (c.phase == Phase::handling) c.broken = true;
            else close_connection(server, it);
        }
    }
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
    int listen_fd = open_listener(port);
    if (listen_fd < 0) {
        if (error) *error = errno;
        return nullptr;
    }
    int wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake_fd < 0) {
        if (error) *error = errno;
        ::close(listen_fd);
        return nullptr;
    }
    LoopbackServerPtr server(new LoopbackHttpServer);
    server->handlers = std::move(handlers);
    server->port = port;
    server->listen_fd = listen_fd;
    server->wake_fd = wake_fd;
    LoopbackHttpServer* raw = server.get();
    raw->io = std::thread([raw] { io_loop(*raw); });
    return server;
}

void stop_listening(LoopbackHttpServer& server) {
    if (server.stopped) return;
    server.stopped = true;
    std::unique_lock<std::mutex> lock(server.mutex);
    server.stop = true;
    wake(server);
    server.listener_closed.wait(lock, [&] { return server.listen_closed; });
}

void LoopbackServerDeleter::operator()(LoopbackHttpServer* server) const {
    if (!server) return;
    stop_listening(*server);
    {
        std::lock_guard<std::mutex> lock(server->mutex);
        server->shutdown = true;
    }
    wake(*server);
    // Answers still being made are sent before the io thread ends.
    server->io.join();
    for (auto& [id, c] : server->connections) ::close(c.fd);
    ::close(server->wake_fd);
    delete server;
}

bool has_failed(const LoopbackHttpServer& server) { return server.failed.load(); }

}  // namespace tov
