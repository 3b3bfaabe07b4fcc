// A connection of its own to the compositor, bound to its data-control protocol for the
// first seat. One thread takes the compositor's events: it keeps the types of the
// current selection and counts its changes, and serves the selection the program set,
// never waiting on a slow reader. Reads ask the selection's owner for one type through
// a pipe, bounded in time and size, and give up once the selection changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clipboard/clipboard_offers.h"
#include "platform/wayland/data_control_binding.h"

namespace tov::platform {

struct OfferedSelection {
    bool present = false;
    // The count of changes at which this selection came.
    std::uint64_t changes = 0;
    // Its types: the first few hundred it offers, and of the rest those the program reads.
    std::vector<std::string> types;
};

enum class ReceiveEnd {
    done,        // the owner wrote its answer and closed the pipe
    unanswered,  // the owner wrote nothing in its time
    given_up,    // too slow in total, too large, or the selection is gone or changed
};

struct Received {
    ReceiveEnd end = ReceiveEnd::given_up;
    std::string bytes;
};

class DataControlSession {
public:
    // Nothing when there is no Wayland display, no seat, or no data-control protocol.
    // The count of changes starts at first_change (a connection made again goes on
    // from the lost one's count, so no change is taken for one seen before); on_lost
    // is called on the event thread when the compositor closes the connection.
    static std::unique_ptr<DataControlSession> connect(std::uint64_t first_change = 0,
                                                       std::function<void()> on_lost = {});
    ~DataControlSession();
    DataControlSession(const DataControlSession&) = delete;
    DataControlSession& operator=(const DataControlSession&) = delete;

    const DataControlBinding& binding() const;
    // Changes of the selection seen since the connection opened.
    std::uint64_t changes();
    // Returns when `changes()` differs from `seen` (nothing given: from what it is now),
    // or after `limit`.
    void wait(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit);
    // Ends every wait under way, and each one after, at once.
    void end_waits();
    OfferedSelection selection();

    // The selection of change `changes` as `type`: each wait for the owner's next bytes
    // is `answer_time` at most, the whole read ends by `deadline`.
    Received receive(std::uint64_t changes, const std::string& type, std::chrono::milliseconds answer_time,
                     std::chrono::steady_clock::time_point deadline);

    // Sets the selection to these offers and returns once the compositor has taken the
    // request; false when the connection or the seat's device is gone.
    bool set_selection(std::vector<SelectionOffer> offers);

    struct State;

private:
    explicit DataControlSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace tov::platform
