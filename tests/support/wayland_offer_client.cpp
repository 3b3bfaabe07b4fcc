// The other application of the Wayland clipboard tests where wl-copy cannot act: it
// sets the selection through the compositor's data-control protocol with chosen types,
// and answers each request as told.
//
//   wayland_offer_client [--silent | --trickle] TYPE FILE [TYPE FILE ...]
//     Sets the selection and prints "ready"; then "asked TYPE" for each request. It
//     answers with the file's bytes and closes; with --silent it keeps every request's
//     pipe open and never writes; with --trickle it writes one byte each 0.9 s, and goes
//     on after another client takes the selection. Runs until killed.
#include <poll.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/wayland/data_control_binding.h"

namespace {

using tov::platform::DataControlBinding;

// One thread does all the work: main loads the files into a Client, binds the globals that
// on_global noted, offers the types and then loops in poll. The Wayland callbacks run inside
// main's roundtrip and dispatch calls and share that Client through their data pointer. Mode
// decides what on_send does with a request's pipe: write and close it at once, park it in held, or
// queue it in trickles, which the loop in main feeds.
enum class Mode { answer, silent, trickle };

struct Client {
    Mode mode = Mode::answer;
    std::map<std::string, std::string> offers;
    const DataControlBinding* binding = nullptr;
    // Registry names; 0 stands for not seen yet.
    std::uint32_t manager_name = 0, seat_name = 0;
    struct Trickle {
        int fd;
        std::string bytes;
        std::size_t offset = 0;
    };
    // Each entry owns its descriptor until the loop in main closes it.
    std::vector<Trickle> trickles;
    // These stay open until the process ends, so a reader sees neither data nor end of file.
    std::vector<int> held;
};

std::string read_all(const char* path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
    auto* c = static_cast<Client*>(data);
    if (std::strcmp(interface, "wl_seat") == 0 && c->seat_name == 0) c->seat_name = name;
    // The binding and its registry name change together, since main binds manager_name with the
    // interface of that binding.
    if (const DataControlBinding* found = tov::platform::data_control_binding(interface)) {
        const DataControlBinding* chosen = tov::platform::preferred_data_control(c->binding, found);
        if (chosen != c->binding) {
            c->binding = chosen;
            c->manager_name = name;
        }
    }
}
void on_global_remove(void*, wl_registry*, std::uint32_t) {}

// One write may take only part of the bytes, so the loop goes on from what was taken. It gives up
// when a write fails, as when the reader has closed its end.
void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
}

void on_send(void* data, wl_proxy*, const char* type, std::int32_t fd) {
    auto* c = static_cast<Client*>(data);
    say(std::string("asked ") + type);
    auto found = c->offers.find(type);
    // Closing without a write gives the reader an immediate end of file.
    if (found == c->offers.end()) {
        ::close(fd);
        return;
    }
    switch (c->mode) {
        case Mode::answer:
            write_all(fd, found->second);
            ::close(fd);
            break;
        case Mode::silent:
            c->held.push_back(fd);
            break;
        case Mode::trickle:
            c->trickles.push_back({fd, found->second, 0});
            break;
    }
}
// Nothing is torn down here, so queued trickles keep running.
void on_cancelled(void*, wl_proxy*) { say("cancelled"); }

}  // namespace

int main(int argc, char** argv) {
    // With the signal ignored, writing to a pipe whose reader has gone returns an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
    Client c;
    int i = 1;
    if (i < argc && std::strcmp(argv[i], "--silent") == 0) c.mode = Mode::silent, ++i;
    else if (i < argc && std::strcmp(argv[i], "--trickle") == 0) c.mode = Mode::trickle, ++i;
    std::vector<std::string> order;
    // A last TYPE without a FILE is dropped. A repeated TYPE is offered twice, but answers with
    // the last file's bytes.
    for (; i + 1 < argc; i += 2) {
        c.offers[argv[i]] = read_all(argv[i + 1]);
        order.push_back(argv[i]);
    }
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "wayland_offer_client: no Wayland display\n");
        return 1;
    }
    static const wl_registry_listener registry_events{on_global, on_global_remove};
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_events, &c);
    // Waits until the globals have been announced; before that the check below would always fail.
    wl_display_roundtrip(display);
    if (!c.binding || c.seat_name == 0) {
        std::fprintf(stderr, "wayland_offer_client: no data-control protocol\n");
        return 1;
    }
    auto* seat = static_cast<wl_seat*>(wl_registry_bind(registry, c.seat_name, &wl_seat_interface, 1));
    auto* manager = static_cast<wl_proxy*>(wl_registry_bind(registry, c.manager_name, c.binding->manager_interface, 1));
    wl_proxy* device = c.binding->get_device(manager, seat);
    wl_proxy* source = c.binding->create_source(manager);
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static const tov::platform::DataControlSourceEvents source_events{on_send, on_cancelled};
    wl_proxy_add_listener(source,
                          reinterpret_cast<void (**)(void)>(const_cast<tov::platform::DataControlSourceEvents*>(
                              &source_events)),
                          &c);
    // Thousands of types overflow the connection's buffer unless it is sent on the way.
    std::size_t offered = 0;
    for (const std::string& type : order) {
        c.binding->offer_type(source, type.c_str());
        // With 40 types this flushes after the 16th and 32nd; the last 8 leave with the roundtrip
        // below.
        if (++offered % 16 != 0) continue;
        // EAGAIN means the socket is full, so poll waits until it can be written again.
        while (wl_display_flush(display) < 0 && errno == EAGAIN) {
            pollfd out{wl_display_get_fd(display), POLLOUT, 0};
            ::poll(&out, 1, -1);
        }
    }
    // Types must be offered before this call; the protocol does not allow adding them to a source
    // already set as the selection.
    c.binding->set_selection(device, source);
    // Once this returns the compositor has handled the selection, so a test may act on "ready".
    wl_display_roundtrip(display);
    say("ready");
    auto next_byte = std::chrono::steady_clock::now();
    for (;;) {
        while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd fd{wl_display_get_fd(display), POLLIN, 0};
        // Without trickles only Wayland events matter; with them the loop wakes every 100 ms to
        // see whether a byte is due.
        int timeout = c.trickles.empty() ? -1 : 100;
        int ready = ::poll(&fd, 1, timeout);
        if (ready > 0) {
            if (wl_display_read_events(display) < 0) return 0;
        } else {
            // Each successful prepare_read must be paired with a read or a cancel.
            wl_display_cancel_read(display);
        }
        if (wl_display_dispatch_pending(display) < 0) return 0;
        // All trickles share this clock. A three-byte file sends at about 0, 0.9 and 1.8 s, and
        // its pipe closes right after the third byte.
        if (!c.trickles.empty() && std::chrono::steady_clock::now() >= next_byte) {
            next_byte = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
            for (auto it = c.trickles.begin(); it != c.trickles.end();) {
                // An empty file or a failed write ends the entry.
                bool gone = it->offset >= it->bytes.size() || ::write(it->fd, it->bytes.data() + it->offset, 1) != 1;
                if (!gone) ++it->offset;
                if (gone || it->offset >= it->bytes.size()) {
                    ::close(it->fd);
                    it = c.trickles.erase(it);
                } else {
                    ++it;
                }
            }
        }
    }
}
