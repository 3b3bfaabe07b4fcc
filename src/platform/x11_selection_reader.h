// Reads the CLIPBOARD selection over a connection of its own, so that any thread can
// read without a GTK main loop: a conversion request with a deadline on the owner's
// answer, and the INCR protocol for answers too large for one property.
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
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
    // The owner's answer for one target; nothing when there is no owner, it refuses, or
    // it does not answer within the timeout (each INCR chunk gets the same timeout).
    std::optional<SelectionData> convert(Atom target, std::chrono::milliseconds timeout);
    // The TARGETS the owner offers; nothing when it does not answer TARGETS.
    std::optional<std::vector<Atom>> targets();
    std::vector<std::string> atom_names(const std::vector<Atom>& atoms);

private:
    bool next_event(XEvent& event, std::chrono::steady_clock::time_point deadline);
    std::optional<SelectionData> take_property(bool& incremental);

    Display* display_ = nullptr;
    Window window_ = 0;
    Atom clipboard_ = None;
    Atom property_ = None;
    Atom incr_ = None;
    Atom targets_ = None;
};

}  // namespace tov::platform
