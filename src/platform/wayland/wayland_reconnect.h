// What a connection to the compositor does once the compositor has closed it (sway
// drops a client that does not keep up with its events): one line saying so, then
// connecting again after a growing pause, bounded, until it succeeds.
#pragma once

#include <chrono>

namespace tov::platform {

// The pauses between attempts: 100 ms, doubling up to 5 s.
struct ReconnectPause {
    std::chrono::milliseconds next_pause = std::chrono::milliseconds(100);
    std::chrono::milliseconds take();
};

// "tovarine: the compositor closed the connection of <what>; connecting again", and,
// once back, "tovarine: <what> is connected to the compositor again".
void tell_connection_lost(const char* what);
void tell_connection_back(const char* what);

}  // namespace tov::platform
