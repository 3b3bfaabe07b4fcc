// The embedded HTTP/1.1 server of the MCP endpoint, on 127.0.0.1, on libmicrohttpd:
// its one thread waits on every connection at once and hands a request over only once
// it is whole, and a request being answered is parked, so idle, slow or kept-alive
// peers hold nothing else. Kept around it: only connections from our own user are
// taken, a request head must arrive within a total deadline, and the number of
// connections is bounded, the longest idle closed first to make room, never one that
// has just arrived, and one that has presented the token only when no other is left.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "mcp/mcp_http.h"

namespace tov {

struct HttpHandlers {
    // Looks at the head alone, on the reading thread (no lock, no state): an answer
    // ends the request there without its body being read.
    std::function<std::optional<HttpAnswer>(const HttpRequest&)> check;
    // Takes a whole request, on the reading thread; it must not block there. The
    // answer is given through the reply, once, from any thread; the connection waits
    // for it holding no thread.
    std::function<void(HttpRequest, SendAnswer)> serve;
};

struct LoopbackHttpServer;

struct LoopbackServerDeleter {
    void operator()(LoopbackHttpServer* server) const;
};
using LoopbackServerPtr = std::unique_ptr<LoopbackHttpServer, LoopbackServerDeleter>;

// Binds 127.0.0.1:port and starts serving; nothing when the port cannot be bound (then
// error holds the system's error number).
LoopbackServerPtr bind_loopback_server(std::uint16_t port, HttpHandlers handlers, int* error = nullptr);

// Closes the listening socket, which frees the port, and the connections that wait
// for nothing; returns once the port is free. Answers still being made are sent when
// ready. Dropping the server then waits for them: every request handed over must be
// answered.
void stop_listening(LoopbackHttpServer& server);

}  // namespace tov
