// Who owns the other end of a loopback TCP connection: the kernel's socket table names
// the user of every socket, so a connection from another local user can be refused
// before anything of it is read.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <optional>

namespace tov {

// The user owning the socket at peer that is connected to local, when the kernel tells.
std::optional<uid_t> loopback_peer_owner(const sockaddr_in& peer, const sockaddr_in& local);

}  // namespace tov
