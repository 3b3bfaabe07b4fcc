// Reads the CLIPBOARD selection over a connection of its own, so that any thread can
// read without a GTK main loop: a conversion request with a deadline on the owner's
// answer, and the INCR protocol for answers too large for one property. A transfer is
// bounded in size and in total time, and is given up as soon as the clipboard gets
// another owner, so that a slow or hostile owner cannot hold up the next copy.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tov::platform {

struct SelectionData {
    Atom type = None;
    int format = 8;
    std::string bytes;                // format 8 (and 16) data as received
    std::vector<unsigned long> items;  // format 32 data, one item per value
};

class X11SelectionReader {
public:
    X11SelectionReader() = default;
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // Opens the connection on first use (and again after a failed open).
    bool open();
    Atom atom(const char* name);
    Window owner();
    // True when the owner is a window of the window manager's connection (the owner of
    // WM_S<screen>): under XWayland the compositor, passing on the Wayland side's copy.
    bool owner_is_window_managers();
    // The owner's answer for one target; nothing when there is no owner, it refuses, it
    // does not answer within the timeout (each INCR chunk gets the same timeout), the
    // whole transfer takes longer than `total` or holds more than the size bound, or
    // the clipboard changes owner meanwhile. A request the owner left unanswered is
    // not made again while it waits: a later call waits for that answer first (and
    // keeps it for a later call with its target), so that an owner that answers each
    // request seconds late, in order, is read at last.
    std::optional<SelectionData> convert(Atom target, std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds total = std::chrono::seconds(8));
    // True when the last conversion ended because the owner gave no answer at all in
    // its time (a busy owner may still answer later), not for a refusal, a transfer
    // given up or a new owner.
    bool last_unanswered() const { return last_unanswered_; }
    // True once the present owner left a request unanswered in its time.
    bool slow_owner() const { return slow_owner_; }
    std::vector<std::string> atom_names(const std::vector<Atom>& atoms);

private:
    struct Pending {
        Atom target = None;
        Atom property = None;
    };
    // False at the deadline, or when the clipboard got a new owner.
    bool next_event(XEvent& event, std::chrono::steady_clock::time_point deadline);
    bool is_answer(const XEvent& event, Atom target, Atom property) const;
    std::optional<SelectionData> take_property(Atom property, bool& incremental);
    // The answer in `property`, chunk by chunk when it comes with INCR.
    std::optional<SelectionData> receive(Atom property, std::chrono::steady_clock::time_point end,
                                         std::chrono::milliseconds timeout);
    // The next request does not use `property` (an owner may still write into it).
    void avoid(Atom property);
    // A new owner: nothing the old one still owes is wanted.
    void forget_owner_state();

    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = None;
    Atom property_ = None;
    // An owner left in the middle of a chunked transfer still writes into the property
    // it was given each time we empty it; the next transfer uses the other one.
    Atom spare_property_ = None;
    Atom incr_ = None;
    int fixes_event_base_ = -1;  // -1: the server lacks XFixes
    XID resource_mask_ = 0;      // 0: not known yet
    bool owner_changed_ = false;   // the last wait ended on a new owner
    bool last_unanswered_ = false;
    Window owner_ = None;                  // the owner of the last conversion
    std::optional<Pending> pending_;       // the request it has not answered yet
    std::optional<std::pair<Atom, SelectionData>> late_answer_;  // its answer, by target
    bool slow_owner_ = false;
    std::unordered_map<std::string, Atom> atoms_;  // names asked for, with their atoms
};

}  // namespace tov::platform
