/*
 * Finds the user id behind the peer's end of a loopback connection. The kernel is asked over
 * netlink first; when that gives no owner for whatever reason, the text table in /proc is searched
 * instead. Both lookups view the connection from the peer's side, so peer is matched as the
 * socket's own address and local as its remote one.
 */
#include "mcp/peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace tov {
namespace {

// One exact lookup in the kernel's table (sock_diag): the peer's socket has the peer's
// address as its source and ours as its destination.
std::optional<uid_t> owner_by_sock_diag(const sockaddr_in& peer, const sockaddr_in& local) {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    // Header and request lie in one struct so that they go out as one netlink message; the braces
    // zero every field not set below.
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    message.request.sdiag_family = AF_INET;
    message.request.sdiag_protocol = IPPROTO_TCP;
    // All state bits are set, so no TCP state is ruled out.
    message.request.idiag_states = ~0u;
    // Ports and addresses are copied as they stand, since sockaddr_in and the request both hold
    // them in network byte order.
    message.request.id.idiag_sport = peer.sin_port;
    message.request.id.idiag_dport = local.sin_port;
    message.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    message.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    // This value tells the kernel that no socket cookie is known and the addresses alone must
    // match.
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<uid_t> owner;
    if (::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof(kernel)) ==
        static_cast<ssize_t>(sizeof(message))) {
        // The buffer is read through nlmsghdr pointers, so it needs that type's alignment.
        alignas(nlmsghdr) char buffer[8192];
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer); n > 0 && NLMSG_OK(h, static_cast<unsigned>(n));
             h = NLMSG_NEXT(h, n)) {
            // A message of another type, such as a netlink error, ends the search without an
            // owner, and the caller then turns to /proc.
            if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) break;
            const auto* answer = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
            if (answer->id.idiag_sport == peer.sin_port && answer->id.idiag_dport == local.sin_port) {
                owner = answer->idiag_uid;
                break;
            }
        }
    }
    ::close(fd);
    return owner;
}

// The same read from /proc/net/tcp, where sock_diag is not there (a kernel without it).
std::optional<uid_t> owner_by_proc(const sockaddr_in& peer, const sockaddr_in& local) {
    std::FILE* table = std::fopen("/proc/net/tcp", "re");
    if (!table) return std::nullopt;
    char line[512];
    std::optional<uid_t> owner;
    if (!std::fgets(line, sizeof(line), table)) {  // the heading
        std::fclose(table);
        return owner;
    }
    while (!owner && std::fgets(line, sizeof(line), table)) {
        unsigned local_addr, local_port, remote_addr, remote_port, state, uid;
        // sl local rem st tx:rx tr:when retrnsmt uid
        if (std::sscanf(line, " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %u", &local_addr, &local_port, &remote_addr,
                        &remote_port, &state, &uid) != 6)
            continue;
        // The addresses are written in the kernel's byte order, the ports in host order.
        if (local_addr == peer.sin_addr.s_addr && local_port == ntohs(peer.sin_port) &&
            remote_addr == local.sin_addr.s_addr && remote_port == ntohs(local.sin_port))
            owner = static_cast<uid_t>(uid);
    }
    std::fclose(table);
    return owner;
}

}  // namespace

std::optional<uid_t> loopback_peer_owner(const sockaddr_in& peer, const sockaddr_in& local) {
    if (auto owner = owner_by_sock_diag(peer, local)) return owner;
    return owner_by_proc(peer, local);
}

}  // namespace tov
