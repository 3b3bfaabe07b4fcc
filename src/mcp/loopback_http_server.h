// The embedded HTTP/1.1 server of the MCP endpoint, on 127.0.0.1. Connections are
// accepted and read by a small pool of workers, so one idle or slow client cannot
// stall the others, while the handler runs for one request at a time only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "mcp/mcp_http.h"

namespace tov {

using HttpHandler = std::function<HttpAnswer(const HttpRequest&)>;

struct LoopbackHttpServer;

struct LoopbackServerDeleter {
    void operator()(LoopbackHttpServer* server) const;
};
using LoopbackServerPtr = std::unique_ptr<LoopbackHttpServer, LoopbackServerDeleter>;

// Binds 127.0.0.1:port and starts serving; nothing when the port cannot be bound.
LoopbackServerPtr bind_loopback_server(std::uint16_t port, HttpHandler handler);

// Waits until no request is being handled, then runs check while no handler can
// start; when check answers true the server takes no further request.
bool close_when_idle(LoopbackHttpServer& server, const std::function<bool()>& check);

// Closes the listening socket, which frees the port; requests still arriving on open
// connections are refused. Dropping the server then waits for its workers.
void stop_listening(LoopbackHttpServer& server);

// True once the server has stopped accepting by itself (an accept error).
bool has_failed(const LoopbackHttpServer& server);

}  // namespace tov
