/*
 * Asks sway for its window tree over a Unix socket and picks the focused window's process out of
 * the JSON. The exchange opens a new connection, sends a header without payload, then reads the
 * reply's header and the payload whose length it gives, all under one deadline. The search is a
 * separate step on the text alone, so the caller passes the reply from one function to the other.
 */
#include "platform/wayland/sway_ipc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <vector>

namespace tov::platform {
namespace {

constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
constexpr std::uint32_t kGetTree = 4;
// A tree of hundreds of windows is some hundreds of kilobytes.
constexpr std::uint32_t kReplyLimit = 64u << 20;
// The magic has no closing NUL, so this is 6 + 4 + 4 = 14 bytes; a string literal would make it
// 15.
constexpr std::size_t kHeaderSize = sizeof kMagic + 8;

using Clock = std::chrono::steady_clock;

// Moves all of `size` bytes between the socket and `data` before the deadline.
bool transfer(int fd, char* data, std::size_t size, bool sending, Clock::time_point deadline) {
    // The socket may move fewer bytes than asked, so the loop goes on from done. A size of 0
    // succeeds at once, whatever the time.
    std::size_t done = 0;
    while (done < size) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, short(sending ? POLLOUT : POLLIN), 0};
        // A timeout or an interrupted poll goes back to the deadline check, which ends the loop.
        if (poll(&p, 1, int(left)) <= 0) continue;
        const ssize_t n = sending ? send(fd, data + done, size - done, MSG_NOSIGNAL) : recv(fd, data + done, size - done, 0);
        // A recv of 0 means the other end closed before all the bytes came, which counts as
        // failure.
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

std::optional<unsigned long> focused_pid(const nlohmann::json& node) {
    if (!node.is_object()) return std::nullopt;
    // The search goes depth first and stops going down at the focused node, even when that node
    // has no pid to give.
    if (node.value("focused", false)) {
        auto pid = node.find("pid");
        // Checked as a signed number first: -1 cast directly would become a huge pid.
        if (pid != node.end() && pid->is_number_integer() && pid->get<long long>() > 0)
            return static_cast<unsigned long>(pid->get<long long>());
        return std::nullopt;
    }
    for (const char* list : {"nodes", "floating_nodes"}) {
        auto children = node.find(list);
        if (children == node.end() || !children->is_array()) continue;
        for (const auto& child : *children)
            if (auto pid = focused_pid(child)) return pid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> sway_get_tree(const std::string& socket_path, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must leave room for its closing NUL, which comes from the zeroed address: a field
    // of 108 bytes takes a path of 107.
    if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) return std::nullopt;
    std::memcpy(address.sun_path, socket_path.c_str(), socket_path.size());
    Fd socket_fd{socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)};
    if (socket_fd.fd < 0) return std::nullopt;
    // On a non-blocking socket the connection may still be under way; the first transfer then
    // waits for it in poll, within the deadline.
    if (connect(socket_fd.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS)
        return std::nullopt;

    char header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof kMagic);
    const std::uint32_t fields[2] = {0, kGetTree};  // payload length, message type
    // The numbers go in the machine's own byte order, as the i3 protocol has them, and are copied
    // because offset 6 is not aligned for them.
    std::memcpy(header + sizeof kMagic, fields, sizeof fields);
    if (!transfer(socket_fd.fd, header, sizeof header, true, deadline)) return std::nullopt;

    if (!transfer(socket_fd.fd, header, sizeof header, false, deadline)) return std::nullopt;
    std::uint32_t reply[2];
    std::memcpy(reply, header + sizeof kMagic, sizeof reply);
    // Checked before the payload is allocated, since its length comes from the other end and could
    // claim almost 4 GiB.
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || reply[1] != kGetTree || reply[0] > kReplyLimit)
        return std::nullopt;
    std::string payload(reply[0], '\0');
    if (!transfer(socket_fd.fd, payload.data(), payload.size(), false, deadline)) return std::nullopt;
    return payload;
}

std::optional<unsigned long> focused_pid_in_tree(std::string_view tree_json) {
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw.
    nlohmann::json tree = nlohmann::json::parse(tree_json, nullptr, false);
    if (tree.is_discarded()) return std::nullopt;
    return focused_pid(tree);
}

}  // namespace tov::platform
