/*
 * Derives the socket path of a data folder's running instance and, as the client, asks that
 * instance over it to toggle its window. The path is built from the folder's text alone, so both
 * sides reach the same socket without exchanging anything. One request line goes out and one
 * answer line is awaited within a limit; the outcome tells an absent instance from a silent one.
 */
#include "app/instance_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/app_paths.h"

namespace tov {
namespace {

// FNV-1a: the launcher and the program must name the same socket, whatever they were
// built with.
std::uint64_t path_hash(const std::string& text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The terminating zero must fit too: with a 108-byte sun_path, 107 characters are the longest
    // path accepted.
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Reads until a line end, the peer closes or the time runs out.
std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (line.size() < kMaxRequestBytes && line.find('\n') == std::string::npos) {
        // Recomputed on each pass, so an answer arriving in pieces cannot stretch the wait past
        // the limit.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[kMaxRequestBytes];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}

}  // namespace

std::filesystem::path instance_socket_path(const std::filesystem::path& data_folder) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value counts as no runtime folder.
    if (!runtime || runtime[0] != '/') return data_folder / "instance.socket";
    char name[40];
    // 9 + 16 + 7 characters and the terminating zero take 33 of the 40 bytes. Normalising first
    // gives /a/./b and /a/b the same name; symbolic links are not resolved.
    std::snprintf(name, sizeof name, "instance-%016llx.socket",
                  static_cast<unsigned long long>(path_hash(data_folder.lexically_normal().string())));
    return std::filesystem::path(runtime) / kAppIdentifier / name;
}

InstanceAnswer ask_running_instance(const std::filesystem::path& socket, std::chrono::milliseconds limit) {
    sockaddr_un address;
    if (!socket_address(socket, address)) return InstanceAnswer::nobody_listens;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return InstanceAnswer::nobody_listens;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return InstanceAnswer::nobody_listens;
    }
    // MSG_NOSIGNAL turns a peer that has already closed into a failed send instead of a SIGPIPE.
    // The answer must match whole, line end included.
    bool shown = ::send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(sizeof kShowRequest - 1) &&
                 read_line(fd, limit) == kShownAnswer;
    ::close(fd);
    return shown ? InstanceAnswer::shown : InstanceAnswer::not_answered;
}

std::string handed_over_message(const std::filesystem::path& data_folder) {
    return "already running for " + data_folder.string() + "; its history window was shown or hidden";
}

std::string not_answered_message(const std::filesystem::path& data_folder) {
    return "another instance already uses " + data_folder.string() +
           " and did not answer; ending without touching its files";
}

}  // namespace tov
