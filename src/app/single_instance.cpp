#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "core/state_file.h"

namespace tov {
namespace {

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "instance.socket";
constexpr char kShowRequest[] = "show\n";
constexpr char kShownAnswer[] = "ok\n";

bool socket_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Reads until a line end, the peer closes or the time runs out.
std::string read_line(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (line.size() < 16 && line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[16];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

void serve_show_requests(int listener, std::function<void()> on_show) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Only a start of the same user may show or hide the window.
        if (same_user(fd) && read_line(fd, std::chrono::seconds(1)) == kShowRequest) {
            if (on_show) on_show();
            static_cast<void>(::send(fd, kShownAnswer, sizeof kShownAnswer - 1, MSG_NOSIGNAL));
        }
        ::close(fd);
    }
}

void listen_for_later_starts(const std::filesystem::path& folder, std::function<void()> on_show) {
    sockaddr_un address;
    const std::filesystem::path path = folder / kSocketName;
    if (!socket_address(path, address)) return;
    // We hold the lock: a socket file left there belongs to an instance that is gone.
    ::unlink(path.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) return;
    // Owner-only like the rest of the folder; nobody can connect before listen().
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, 8) != 0) {
        ::close(listener);
        return;
    }
    std::thread(serve_show_requests, listener, std::move(on_show)).detach();
}

// Asks the instance that holds the folder to show or hide its window.
bool ask_running_instance(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
    sockaddr_un address;
    if (!socket_address(folder / kSocketName, address)) return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool shown = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::send(fd, kShowRequest, sizeof kShowRequest - 1, MSG_NOSIGNAL) ==
                     static_cast<ssize_t>(sizeof kShowRequest - 1) &&
                 read_line(fd, limit) == kShownAnswer;
    ::close(fd);
    return shown;
}


struct FolderLock {
    enum Outcome { held, taken, no_folder, failed } outcome = failed;
    std::string message;  // when failed
};

// The lock is held on the data folder itself, which nobody deletes by accident while
// the program runs (a lock file beside the data could be). The descriptor stays open,
// and locked, until the process ends. A file system that cannot lock folders gets the
// lock file of before.
FolderLock lock_data_folder(const std::filesystem::path& folder) {
    FolderLock out;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        if (!create_private_folder(folder)) {
            out.outcome = FolderLock::no_folder;
            return out;
        }
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0) {
        out.message = "cannot open the data folder " + folder.string() + " (" + std::strerror(errno) + ")";
        return out;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        out.outcome = FolderLock::held;
        return out;
    }
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
        out.outcome = FolderLock::taken;
        return out;
    }
    const std::filesystem::path lock_path = folder / kLockName;
    fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        out.message = "cannot lock the data folder " + folder.string() + " (" + std::strerror(err) + ")";
        return out;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        out.outcome = FolderLock::held;
        return out;
    }
    err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
        out.outcome = FolderLock::taken;
        return out;
    }
    out.message = "cannot lock " + lock_path.string() + " (" + std::strerror(err) + ")";
    return out;
}

}  // namespace

InstanceStart claim_data_folder(const std::filesystem::path& folder, std::function<void()> on_show,
                                std::chrono::milliseconds answer_limit) {
    InstanceStart out;
    FolderLock lock = lock_data_folder(folder);
    if (lock.outcome == FolderLock::no_folder) {
        // Nothing on disk to share: this instance works in memory (set-up says so).
        out.claim = InstanceClaim::first;
        return out;
    }
    if (lock.outcome == FolderLock::failed) {
        out.message = lock.message;
        return out;
    }
    if (lock.outcome == FolderLock::taken) {
        if (ask_running_instance(folder, answer_limit)) {
            out.claim = InstanceClaim::handed_over;
            out.message = "already running for " + folder.string() + "; its history window was shown or hidden";
        } else {
            out.claim = InstanceClaim::not_answered;
            out.message = "another instance already uses " + folder.string() +
                          " and did not answer; ending without touching its files";
        }
        return out;
    }
    // The descriptor stays open (and locked) until the process ends.
    listen_for_later_starts(folder, std::move(on_show));
    out.claim = InstanceClaim::first;
    return out;
}

}  // namespace tov
