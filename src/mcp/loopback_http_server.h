// The embedded HTTP/1.1 server of the MCP endpoint, on 127.0.0.1. One thread waits on
// every connection at once and reads requests as their bytes come; a worker is taken
// only once a whole request is in hand, so idle, slow or kept-alive peers hold none.
// A request head must arrive within a total deadline, and the number of connections
// is bounded, the longest idle closed first to make room.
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
    // Handles a whole request; one at a time (see serve_turn.h).
    std::function<HttpAnswer(const HttpRequest&)> handle;
};

struct LoopbackHttpServer;

struct LoopbackServerDeleter {
    void operator()(LoopbackHttpServer* server) const;
};
using LoopbackServerPtr = std::unique_ptr<LoopbackHttpServer, LoopbackServerDeleter>;

// Binds 127.0.0.1:port and starts serving; nothing when the port cannot be bound.
LoopbackServerPtr bind_loopback_server(std::uint16_t port, HttpHandlers handlers);

// Waits until no request holds the turn, then runs check while none can take it; when
// check answers true the server handles no further request.
bool close_when_idle(LoopbackHttpServer& server, const std::function<bool()>& check);

// Closes the listening socket, which frees the port, and the connections that wait
// for nothing; returns once the port is free. Answers still being made are sent when
// ready. Dropping the server then waits for them.
void stop_listening(LoopbackHttpServer& server);

// True once the server has stopped accepting by itself (an accept error).
bool has_failed(const LoopbackHttpServer& server);

}  // namespace tov
