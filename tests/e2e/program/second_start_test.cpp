// A later start reaches the running instance whatever happens around it: connections
// that hold its socket open, a data folder moved or deleted under it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "app/instance_socket.h"
#include "program_process.h"

namespace tov::e2e {
namespace {

using namespace std::chrono_literals;

std::string log_of(const ProgramProcess& program) { return file_text(program.log_file()).value_or(""); }

// Gives a connected descriptor that the caller must close, or -1 when socket() or connect() fails.
// Being non-blocking matters when the listener's queue is full: connect() then fails at once
// instead of waiting for a place.
int connect_without_waiting(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and the last byte is left alone, so the path stays null-terminated
    // even when it is cut short.
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Keeps `count` connections to the socket open, sending nothing, and opens a new one as
// soon as the other side closes one, until told to stop.
struct SocketHolders {
    std::atomic<bool> stop{false};
    std::atomic<int> open{0};
    std::thread thread;

    SocketHolders(const std::filesystem::path& socket, int count) {
        // Started in the body, once both atomics hold their first values. The path and count are
        // copied because the caller's may be temporaries; `this` is captured, so the object must
        // outlive the thread.
        thread = std::thread([this, socket, count] {
            std::vector<int> fds;
            while (!stop.load()) {
                while (static_cast<int>(fds.size()) < count) {
                    int fd = connect_without_waiting(socket);
                    // A failed connect ends this round's filling; the poll below then spaces the
                    // attempts by up to 10 ms.
                    if (fd < 0) break;
                    fds.push_back(fd);
                }
                open.store(static_cast<int>(fds.size()));
                std::vector<pollfd> polled;
                for (int fd : fds) polled.push_back({fd, POLLIN, 0});
                ::poll(polled.data(), polled.size(), 10);
                std::vector<int> still;
                for (const pollfd& p : polled) {
                    // Any event ends the connection here, including a hang-up, which poll reports
                    // unasked. The next round opens a replacement.
                    if (p.revents) ::close(p.fd);
                    else still.push_back(p.fd);
                }
                fds = std::move(still);
            }
            for (int fd : fds) ::close(fd);
        });
    }
    ~SocketHolders() {
        stop.store(true);
        thread.join();
    }
};

// Ready means both that the socket accepts a connection and that the start marker reads "1"; each
// probe closes its own connection again. A fatal failure ends this helper only, not the calling
// test.
void start_and_wait_for_socket(ProgramProcess& program) {
    program.start();
    const std::filesystem::path socket = instance_socket_path(program.data_folder());
    ASSERT_TRUE(wait_until([&] {
        int fd = connect_without_waiting(socket);
        if (fd >= 0) ::close(fd);
        return fd >= 0 && file_text(program.data_folder() / "autostart_initialized") == "1";
    })) << log_of(program);
}

// Runs one whole later start: it must exit with 0, name the first one's data folder in its log,
// and leave the first one's window in the state `shown_after`.
void expect_later_start_toggles(const ProgramProcess& first, bool shown_after) {
    ProgramProcess later;
    // Set before start(), so that both processes work from the same home and the later one looks
    // for the first one's instance.
    later.home = first.home;
    later.start();
    std::optional<int> status = later.wait_for_exit(20s);
    ASSERT_TRUE(status) << "the later start keeps running";
    EXPECT_EQ(*status, 0) << log_of(later);
    EXPECT_NE(log_of(later).find("already running for " + first.data_folder().string()), std::string::npos)
        << log_of(later);
    EXPECT_TRUE(wait_until([&] { return window_visible(first.pid(), "Tovarine") == shown_after; })) << log_of(first);
}

}  // namespace

TEST(SecondStart, TogglesWhile200ConnectionsHoldTheSocket) {
    ProgramProcess first;
    start_and_wait_for_socket(first);
    ASSERT_FALSE(window_visible(first.pid(), "Tovarine"));
    SocketHolders holders(instance_socket_path(first.data_folder()), 200);
    // One held connection is enough to go on; the holders keep filling up towards 200 meanwhile.
    ASSERT_TRUE(wait_until([&] { return holders.open.load() > 0; }, 5s));
    // The window starts hidden, so the first later start shows it and the second hides it.
    expect_later_start_toggles(first, true);
    expect_later_start_toggles(first, false);
}

TEST(SecondStart, TogglesWhenTheDataFolderWasMovedOrDeleted) {
    ProgramProcess first;
    start_and_wait_for_socket(first);
    ASSERT_FALSE(window_visible(first.pid(), "Tovarine"));
    const std::filesystem::path folder = first.data_folder();
    std::filesystem::path moved = folder;
    // Appends to the name itself, so "/h/data" becomes "/h/data.moved", a sibling in the same
    // parent folder.
    moved += ".moved";
    std::filesystem::rename(folder, moved);
    expect_later_start_toggles(first, true);
    std::filesystem::remove_all(moved);
    expect_later_start_toggles(first, false);
}

// The command a desktop shortcut runs is a small launcher: it loads neither GTK nor the
// web engine, becomes the program behind it when no instance runs (the same process), and
// the start entry the program writes runs the command again.
TEST(SecondStart, TheCommandIsASmallLauncher) {
    const std::string libraries = command_output(std::string("ldd ") + TOVARINE_BINARY);
    // Shows that ldd really listed something: on empty output the absence checks below would all
    // pass.
    EXPECT_NE(libraries.find("libc.so"), std::string::npos) << libraries;
    for (const char* heavy : {"libgtk", "libwebkit", "libglib", "libX11", "libicu"})
        EXPECT_EQ(libraries.find(heavy), std::string::npos) << heavy << " in\n" << libraries;

    ProgramProcess program;
    start_and_wait_for_socket(program);
    std::error_code ec;
    // An exec keeps the process id but changes what this link points to, so a different path here
    // under the id that was started shows the launcher was replaced in place.
    const std::filesystem::path running = std::filesystem::read_symlink("/proc/" + std::to_string(program.pid()) + "/exe", ec);
    EXPECT_FALSE(ec);
    EXPECT_NE(running, std::filesystem::path(TOVARINE_BINARY));
    EXPECT_EQ(running.filename(), "tovarine");
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(program.autostart_entry()); }));
    // The entry must name the launcher, not the executable that is running and wrote it.
    EXPECT_NE(file_text(program.autostart_entry()).value_or("").find("Exec=\"" + std::string(TOVARINE_BINARY) + "\""),
              std::string::npos)
        << file_text(program.autostart_entry()).value_or("");
}

}  // namespace tov::e2e
