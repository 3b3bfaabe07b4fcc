#include "app/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "app/instance_socket.h"
#include "core/named_thread.h"
#include "core/state_file.h"

namespace tov {
namespace {

constexpr const char* kLockName = "instance.lock";
// Connections that have not sent their request yet; past this the longest waiting one is
// closed, so that connections held open never keep a later start out.
constexpr std::size_t kMaxWaitingRequests = 64;
constexpr std::chrono::seconds kRequestLimit{1};

bool same_user(int fd) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::getuid();
}

struct WaitingRequest {
    int fd;
    std::chrono::steady_clock::time_point until;
    std::string line;
};

// Reads what arrived; true when the request is complete or the connection is done with.
bool read_request(WaitingRequest& request, const std::function<void()>& on_show) {
    char buffer[kMaxRequestBytes];
    ssize_t n = ::recv(request.fd, buffer, sizeof buffer, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) return true;
    request.line.append(buffer, static_cast<std::size_t>(n));
    if (request.line.find('\n') == std::string::npos && request.line.size() < kMaxRequestBytes) return false;
    if (request.line == kShowRequest) {
        if (on_show) on_show();
        static_cast<void>(::send(request.fd, kShownAnswer, sizeof kShownAnswer - 1, MSG_NOSIGNAL));
    }
    return true;
}

// Takes every connection waiting on the listener and serves at once those whose request
// has arrived (a later start sends it as it connects). Only a start of the same user may
// show or hide the window.
void accept_waiting(int listener, std::vector<WaitingRequest>& waiting, const std::function<void()>& on_show) {
    for (;;) {
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
                ::close(waiting.front().fd);
                waiting.erase(waiting.begin());
                continue;
            }
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return;
        }
        if (!same_user(fd)) {
            ::close(fd);
            continue;
        }
        WaitingRequest request{fd, std::chrono::steady_clock::now() + kRequestLimit, {}};
        if (read_request(request, on_show)) {
            ::close(fd);
            continue;
        }
        if (waiting.size() >= kMaxWaitingRequests) {
            ::close(waiting.front().fd);
            waiting.erase(waiting.begin());
        }
        waiting.push_back(std::move(request));
    }
}

// Serves every connection at once, each for at most a second: a connection that sends
// nothing holds neither the listener nor another start's request.
void serve_show_requests(int listener, std::function<void()> on_show) {
    std::vector<WaitingRequest> waiting;  // oldest first
    std::vector<pollfd> polled;
    for (;;) {
        polled.assign(1, pollfd{listener, POLLIN, 0});
        for (const WaitingRequest& r : waiting) polled.push_back({r.fd, POLLIN, 0});
        int timeout = -1;
        if (!waiting.empty()) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting.front().until - std::chrono::steady_clock::now());
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        if (::poll(polled.data(), polled.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        std::vector<WaitingRequest> still;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            WaitingRequest& r = waiting[i];
            bool done = (polled[i + 1].revents != 0 && read_request(r, on_show)) || r.until <= now;
            if (done) ::close(r.fd);
            else still.push_back(std::move(r));
        }
        waiting = std::move(still);
        if (polled[0].revents & POLLIN) accept_waiting(listener, waiting, on_show);
        else if (polled[0].revents != 0) return;
    }
}

void listen_for_later_starts(const std::filesystem::path& path, std::function<void()> on_show) {
    sockaddr_un address;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, path.c_str(), path.string().size() + 1);
    if (!create_private_folder(path.parent_path())) return;
    // We hold the lock: a socket file left there belongs to an instance that is gone.
    ::unlink(path.c_str());
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return;
    // Owner-only like the rest of the folder; nobody can connect before listen().
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(path.c_str(), 0600) != 0 || ::listen(listener, SOMAXCONN) != 0) {
        ::close(listener);
        return;
    }
    start_named_thread("tov-instance", [listener, on_show = std::move(on_show)]() mutable {
        serve_show_requests(listener, std::move(on_show));
    }).detach();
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
    const std::filesystem::path socket = instance_socket_path(folder);
    // Asked first: the running instance is found even when its folder was moved or
    // deleted under it, and a later start then makes no new folder beside it.
    InstanceAnswer answer = ask_running_instance(socket, answer_limit);
    FolderLock lock;
    if (answer == InstanceAnswer::nobody_listens) {
        lock = lock_data_folder(folder);
        if (lock.outcome == FolderLock::no_folder) {
            // Nothing on disk to share: this instance works in memory (set-up says so).
            out.claim = InstanceClaim::first;
            return out;
        }
        if (lock.outcome == FolderLock::failed) {
            out.message = lock.message;
            return out;
        }
        // An instance that holds the folder may just be starting to listen.
        if (lock.outcome == FolderLock::taken) answer = ask_running_instance(socket, answer_limit);
    }
    if (answer == InstanceAnswer::shown) {
        out.claim = InstanceClaim::handed_over;
        out.message = handed_over_message(folder);
        return out;
    }
    if (answer == InstanceAnswer::not_answered || lock.outcome == FolderLock::taken) {
        out.claim = InstanceClaim::not_answered;
        out.message = not_answered_message(folder);
        return out;
    }
    // The descriptor stays open (and locked) until the process ends.
    listen_for_later_starts(socket, std::move(on_show));
    out.claim = InstanceClaim::first;
    return out;
}

}  // namespace tov
