#include "platform/x11/x11_selection_reader.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>
#include <xcb/xcb.h>
#include <poll.h>

#include <algorithm>
#include <string>

#include "core/capture_bounds.h"
#include "platform/x11/x11_errors.h"

namespace tov::platform {

X11SelectionReader::~X11SelectionReader() {
    if (display_) {
        XDestroyWindow(display_, window_);
        close_own_display(display_);
    }
}

bool X11SelectionReader::open() {
    if (display_) return true;
    display_ = open_own_display();
    if (!display_) return false;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    property_ = XInternAtom(display_, "TOV_SELECTION", False);
    spare_property_ = XInternAtom(display_, "TOV_SELECTION_2", False);
    incr_ = XInternAtom(display_, "INCR", False);
    int error_base = 0;
    if (XFixesQueryExtension(display_, &fixes_event_base_, &error_base))
        XFixesSelectSelectionInput(display_, window_, clipboard_,
                                   XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                       XFixesSelectionClientCloseNotifyMask);
    else
        fixes_event_base_ = -1;
    XFlush(display_);
    return true;
}

Atom X11SelectionReader::atom(const char* name) {
    if (!display_) return None;
    // Each XInternAtom is a round trip; a read asks for the same few names every time.
    auto found = atoms_.find(name);
    if (found != atoms_.end()) return found->second;
    const Atom a = XInternAtom(display_, name, False);
    if (atoms_.size() < kMaxTargetsConsidered) atoms_.emplace(name, a);
    return a;
}

Window X11SelectionReader::owner() { return display_ ? XGetSelectionOwner(display_, clipboard_) : None; }

bool X11SelectionReader::owner_is_window_managers() {
    if (!display_) return false;
    const std::string manager_selection = "WM_S" + std::to_string(DefaultScreen(display_));
    const Window manager = XGetSelectionOwner(display_, atom(manager_selection.c_str()));
    const Window clipboard_owner = owner();
    if (manager == None || clipboard_owner == None) return false;
    // The server hands each connection its own range of ids: the bits above the mask
    // (the same for every connection) name the connection a window belongs to.
    if (!resource_mask_) {
        // Xlib keeps the mask to itself; a connection of XCB's is told it at its set-up.
        xcb_connection_t* connection = xcb_connect(DisplayString(display_), nullptr);
        if (!xcb_connection_has_error(connection)) resource_mask_ = xcb_get_setup(connection)->resource_id_mask;
        xcb_disconnect(connection);
        if (!resource_mask_) return false;
    }
    return (manager & ~resource_mask_) == (clipboard_owner & ~resource_mask_);
}

void X11SelectionReader::forget_owner_state() {
    pending_.reset();
    late_answer_.reset();
    slow_owner_ = false;
}

bool X11SelectionReader::next_event(XEvent& event, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (XPending(display_) > 0) {
            XNextEvent(display_, &event);
            // What the old owner still sends is no longer the clipboard's content.
            if (fixes_event_base_ >= 0 && event.type == fixes_event_base_ + XFixesSelectionNotify) {
                owner_changed_ = true;
                forget_owner_state();
                return false;
            }
            return true;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{ConnectionNumber(display_), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left.count()) + 1);
    }
}

bool X11SelectionReader::is_answer(const XEvent& ev, Atom target, Atom property) const {
    return ev.type == SelectionNotify && ev.xselection.requestor == window_ && ev.xselection.selection == clipboard_ &&
           ev.xselection.target == target && (ev.xselection.property == None || ev.xselection.property == property);
}

void X11SelectionReader::avoid(Atom property) {
    if (property == property_) std::swap(property_, spare_property_);
}

std::optional<SelectionData> X11SelectionReader::take_property(Atom property, bool& incremental) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The whole property in one reply (the length counts 32-bit units), deleted once read.
    if (XGetWindowProperty(display_, window_, property, 0, long(kMaxAnswerBytes / 4), True, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success)
        return std::nullopt;
    SelectionData out;
    out.type = type;
    out.format = format;
    incremental = type == incr_;
    if (data) {
        if (format == 32) {
            auto* items = reinterpret_cast<unsigned long*>(data);
            out.items.assign(items, items + count);
        } else if (format == 16) {
            out.bytes.assign(reinterpret_cast<char*>(data), count * 2);
        } else {
            out.bytes.assign(reinterpret_cast<char*>(data), count);
        }
        XFree(data);
    }
    if (type == None) return std::nullopt;
    if (after > 0) {
        XDeleteProperty(display_, window_, property);
        return std::nullopt;
    }
    return out;
}

std::optional<SelectionData> X11SelectionReader::receive(Atom property, std::chrono::steady_clock::time_point end,
                                                         std::chrono::milliseconds timeout) {
    bool incremental = false;
    auto first = take_property(property, incremental);
    if (!first) return std::nullopt;
    if (!incremental) return first;

    // INCR: the owner puts one chunk at a time into the property after we delete it
    // (reading the first answer deleted it); a chunk of length 0 ends the transfer.
    SelectionData whole;
    bool typed = false;
    // An owner left in the middle still writes into the property: the next request
    // uses another one.
    auto abandon = [&]() -> std::optional<SelectionData> {
        avoid(property);
        return std::nullopt;
    };
    // The owner announces a lower bound of the size.
    if (!first->items.empty() && first->items[0] > kMaxAnswerBytes) return abandon();
    XEvent ev;
    for (;;) {
        auto deadline = std::min(end, std::chrono::steady_clock::now() + timeout);
        bool got = false;
        while (!got) {
            if (!next_event(ev, deadline)) return abandon();
            got = ev.type == PropertyNotify && ev.xproperty.window == window_ && ev.xproperty.atom == property &&
                  ev.xproperty.state == PropertyNewValue;
        }
        bool again = false;
        auto chunk = take_property(property, again);
        if (!chunk) return abandon();
        if (!typed) {
            whole.type = chunk->type;
            whole.format = chunk->format;
            typed = true;
        }
        if (chunk->bytes.empty() && chunk->items.empty()) return whole;
        if (whole.bytes.size() + chunk->bytes.size() > kMaxAnswerBytes) return abandon();
        whole.bytes += chunk->bytes;
        whole.items.insert(whole.items.end(), chunk->items.begin(), chunk->items.end());
    }
}

std::optional<SelectionData> X11SelectionReader::convert(Atom target, std::chrono::milliseconds timeout,
                                                         std::chrono::milliseconds total) {
    last_unanswered_ = false;
    owner_changed_ = false;
    if (!open()) return std::nullopt;
    const Window current = owner();
    if (current == None || current != owner_) forget_owner_state();
    owner_ = current;
    if (current == None) return std::nullopt;
    // Drop whatever an earlier, abandoned transfer left behind, but not the late answer
    // to the request still waiting for one.
    XDeleteProperty(display_, window_, property_);
    XSync(display_, False);
    std::optional<Atom> pending_reply;
    while (XPending(display_) > 0) {
        XEvent stale;
        XNextEvent(display_, &stale);
        if (fixes_event_base_ >= 0 && stale.type == fixes_event_base_ + XFixesSelectionNotify) {
            forget_owner_state();
            pending_reply.reset();
        } else if (pending_ && is_answer(stale, pending_->target, pending_->property)) {
            pending_reply = stale.xselection.property;
        }
    }
    if (late_answer_ && late_answer_->first == target) {
        auto out = std::move(late_answer_->second);
        late_answer_.reset();
        return out;
    }

    const auto end = std::chrono::steady_clock::now() + total;
    auto deadline = std::min(end, std::chrono::steady_clock::now() + timeout);
    XEvent ev;
    if (pending_) {
        // The owner has not answered an earlier request yet: asking again would only
        // queue behind it, so its answer is waited for first, and kept.
        if (!pending_reply) {
            for (;;) {
                if (!next_event(ev, deadline)) {
                    last_unanswered_ = !owner_changed_;
                    return std::nullopt;
                }
                if (is_answer(ev, pending_->target, pending_->property)) break;
            }
            pending_reply = ev.xselection.property;
        }
        const Pending answered = *pending_;
        pending_.reset();
        std::optional<SelectionData> data;
        if (*pending_reply != None) data = receive(answered.property, end, timeout);
        if (answered.target == target) return data;
        if (data) late_answer_.emplace(answered.target, std::move(*data));
        deadline = std::min(end, std::chrono::steady_clock::now() + timeout);
    }

    XConvertSelection(display_, clipboard_, target, property_, window_, CurrentTime);
    XFlush(display_);
    for (;;) {
        if (!next_event(ev, deadline)) {
            last_unanswered_ = !owner_changed_;
            // A late answer lands in the property it was given: it is waited for by the
            // next request, which uses the other property for itself.
            if (last_unanswered_) {
                pending_ = Pending{target, property_};
                slow_owner_ = true;
                std::swap(property_, spare_property_);
            }
            return std::nullopt;
        }
        if (is_answer(ev, target, property_)) break;
    }
    if (ev.xselection.property == None) return std::nullopt;
    return receive(property_, end, timeout);
}

std::vector<std::string> X11SelectionReader::atom_names(const std::vector<Atom>& atoms) {
    std::vector<std::string> out(atoms.size());
    if (!display_ || atoms.empty()) return out;
    std::vector<Atom> copy = atoms;
    std::vector<char*> names(atoms.size(), nullptr);
    if (XGetAtomNames(display_, copy.data(), static_cast<int>(copy.size()), names.data())) {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i]) {
                out[i] = names[i];
                XFree(names[i]);
            }
    }
    return out;
}

}  // namespace tov::platform
