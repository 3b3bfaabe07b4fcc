/*
 * Keeps the growing pause between connection attempts and prints the loss and return of a
 * connection to stderr.
 */
#include "platform/wayland/wayland_reconnect.h"

#include <algorithm>
#include <cstdio>

namespace tov::platform {

// Successive calls give 100, 200, 400, 800, 1600, 3200 and then 5000 ms, as 6400 is cut.
std::chrono::milliseconds ReconnectPause::take() {
    const std::chrono::milliseconds pause = next_pause;
    next_pause = std::min(next_pause * 2, std::chrono::milliseconds(5000));
    return pause;
}

void tell_connection_lost(const char* what) {
    std::fprintf(stderr, "tovarine: the compositor closed the connection of %s; connecting again\n", what);
    std::fflush(stderr);
}

void tell_connection_back(const char* what) {
    std::fprintf(stderr, "tovarine: %s is connected to the compositor again\n", what);
    std::fflush(stderr);
}

}  // namespace tov::platform
