// Page calls wait here until set-up has finished: a page that loads quickly must not
// read an empty history or set the history limit before the settings file was read.
// A call that arrives earlier is kept, unanswered, and handled in arrival order once
// set-up is done; nothing blocks the event loop meanwhile.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tov {

struct SetupGate {
    std::mutex mutex;
    bool open = false;
    std::deque<std::function<void()>> waiting;  // each handles one call and answers it
};

// Handles the call now when set-up has finished and no earlier call still waits;
// otherwise keeps it.
void run_when_set_up(SetupGate& gate, std::function<void()> call);

// Marks set-up as finished and handles every kept call in arrival order, also those
// that arrive while earlier ones are being handled.
void open_setup_gate(SetupGate& gate);

}  // namespace tov
