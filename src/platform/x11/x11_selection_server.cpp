/*
 * Serves selections from one thread that alone uses its X connection. Callers hand a job to
 * run_in_loop, which starts that thread when first needed, wakes it through a pipe and waits for
 * the answer; the job then runs between batches of X events. Taking the selection stores a list of
 * offers, and each request looks up its target there, writes the bytes into the requestor's
 * property and only then sends the notification. Large answers become transfers that move on each
 * time the reader deletes the property. A handed-over clipboard is read through a separate reader
 * and becomes the new offers.
 */
#include "platform/x11/x11_selection_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "core/capture_bounds.h"
#include "core/named_thread.h"
#include "platform/x11/x11_errors.h"
#include "platform/x11/x11_selection_reader.h"

namespace tov::platform {

namespace {

// Answers above this size go in chunks (INCR); many readers refuse one huge property.
constexpr std::size_t kIncrThreshold = 256 * 1024;
// The most bytes one piece of a chunked answer carries; on_property takes the smaller of this and
// what is left.
constexpr std::size_t kChunk = 64 * 1024;
// A reader that stops taking chunks for this long is given up.
constexpr auto kTransferIdle = std::chrono::seconds(10);

// One target we can give, with its names already turned into atoms so that a request is matched by
// comparing numbers. An offer starts as made when it comes with its bytes; otherwise answer_for
// makes them at the first request.
struct Offer {
    Atom target = None;
    Atom type = None;
    SelectionOffer source;
    bool made = false;
    // Set once produce gave nothing: it is not called again for this offer, and TARGETS stops
    // listing it.
    bool failed = false;
};

// A chunked answer under way to one requestor's property. It is found again by the pair of window
// and property, so one requestor can have several at once, as after a MULTIPLE request.
struct Transfer {
    Window requestor = None;
    Atom property = None;
    Atom type = None;
    // A copy of its own, so that the transfer can finish with the old content after the offers are
    // cleared or replaced.
    std::shared_ptr<const std::string> data;
    // How many bytes were already written; once it equals the size, the next piece is the empty
    // one that ends the transfer.
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point last_activity;
};

}  // namespace

// The state of the serving thread. run() creates it there and runs the jobs there too, so its
// members need no lock; other threads reach it only through run_in_loop.
struct X11SelectionServer::Loop {
    std::string selection_name;
    Display* display = nullptr;
    Window window = None;
    Atom clipboard = None, targets = None, timestamp = None, incr = None, time_probe = None, multiple = None,
         atom_pair = None, manager = None, save_targets = None, manager_message = None, null_type = None;
    bool owning = false;
    // The server time at which we took the selection. Requests with an earlier time are refused,
    // and an earlier SelectionClear is ignored.
    Time own_time = CurrentTime;
    // Holding CLIPBOARD_MANAGER: an application that ends hands its clipboard over to us.
    bool managing = false;
    Time manager_time = CurrentTime;
    // Fetches what is handed over, on a connection of its own.
    std::unique_ptr<X11SelectionReader> saver;
    std::vector<Offer> offers;
    std::vector<Transfer> transfers;

    bool open() {
        display = open_own_display();
        if (!display) return false;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        // server_time waits for a property event on this window, which the server sends only
        // because of this mask; without it that wait would not end.
        XSelectInput(display, window, PropertyChangeMask);
        clipboard = XInternAtom(display, selection_name.c_str(), False);
        targets = XInternAtom(display, "TARGETS", False);
        timestamp = XInternAtom(display, "TIMESTAMP", False);
        incr = XInternAtom(display, "INCR", False);
        time_probe = XInternAtom(display, "TOV_TIME_PROBE", False);
        multiple = XInternAtom(display, "MULTIPLE", False);
        atom_pair = XInternAtom(display, "ATOM_PAIR", False);
        manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
        save_targets = XInternAtom(display, "SAVE_TARGETS", False);
        manager_message = XInternAtom(display, "MANAGER", False);
        null_type = XInternAtom(display, "NULL", False);
        XFlush(display);
        return true;
    }

    // Destroying the window also makes the server drop the selections it owns. The null display
    // afterwards turns a second call into a no-op.
    void close() {
        if (!display) return;
        XDestroyWindow(display, window);
        close_own_display(display);
        display = nullptr;
    }

    // A server time stamp: the time of a property change on our own window.
    Time server_time() {
        // Appending zero bytes leaves the property's content as it is but still causes a
        // PropertyNotify, which carries the server's time.
        XChangeProperty(display, window, time_probe, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
        XEvent ev;
        for (;;) {
            // Takes only property events of our own window out of the queue; requests that arrive
            // meanwhile stay there for the main loop.
            XWindowEvent(display, window, PropertyChangeMask, &ev);
            if (ev.xproperty.atom == time_probe) return ev.xproperty.time;
        }
    }

    // Replaces whatever we offered before. The atoms are resolved first, so that the new offers
    // are ready when the ownership is asked for; no request is handled between the grant and the
    // assignment, as both happen on this thread.
    bool take(std::vector<SelectionOffer> wanted) {
        std::vector<Offer> resolved;
        for (auto& w : wanted) {
            Offer o;
            o.target = XInternAtom(display, w.target.c_str(), False);
            // An offer without a type of its own is sent with its target as the type.
            o.type = XInternAtom(display, (w.type.empty() ? w.target : w.type).c_str(), False);
            // Must be read before w is moved from on the next line.
            o.made = !w.produce;
            o.source = std::move(w);
            resolved.push_back(std::move(o));
        }
        Time t = server_time();
        XSetSelectionOwner(display, clipboard, window, t);
        // XSetSelectionOwner reports no refusal, for instance of a time older than the last change
        // of owner, so the server is asked who owns it now.
        if (XGetSelectionOwner(display, clipboard) != window) {
            owning = false;
            offers.clear();
            return false;
        }
        owning = true;
        own_time = t;
        offers = std::move(resolved);
        return true;
    }

    // Takes CLIPBOARD_MANAGER unless another program holds it, and says so to the
    // clients that watch the root window, as a new manager of a selection does.
    bool take_manager() {
        // A repeated call neither takes the selection again nor announces it twice.
        if (managing) return true;
        if (XGetSelectionOwner(display, manager) != None) return false;
        Time t = server_time();
        XSetSelectionOwner(display, manager, window, t);
        if (XGetSelectionOwner(display, manager) != window) return false;
        managing = true;
        manager_time = t;
        XEvent m{};
        m.xclient.type = ClientMessage;
        m.xclient.window = DefaultRootWindow(display);
        m.xclient.message_type = manager_message;
        m.xclient.format = 32;
        // The layout ICCCM gives a MANAGER message: the time, the selection's atom and the owner
        // window. The other data fields stay zero from the initialisation.
        m.xclient.data.l[0] = long(t);
        m.xclient.data.l[1] = long(manager);
        m.xclient.data.l[2] = long(window);
        XSendEvent(display, DefaultRootWindow(display), False, StructureNotifyMask, &m);
        XFlush(display);
        return true;
    }

    // Gives an empty string when Xlib returns no name. The name is copied before Xlib's memory is
    // freed.
    std::string atom_name(Atom atom) {
        char* name = XGetAtomName(display, atom);
        std::string out = name ? name : "";
        if (name) XFree(name);
        return out;
    }

    // SAVE_TARGETS: the application that holds the clipboard is about to end. What it
    // offers (the targets its property names, else all it lists) is fetched within the
    // bounds of a watcher pass, and the clipboard taken with it, so that it can still
    // be pasted and the watcher sees it as a copy. False when nothing could be kept.
    bool keep_handed_over(Window requestor, Atom property) {
        // With no owner there is nothing to fetch. When we are the owner ourselves, the content is
        // already served from here and counts as kept.
        const Window owner = XGetSelectionOwner(display, clipboard);
        if (owner == None) return false;
        if (owner == window) return true;
        std::vector<Atom> wanted;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // The length counts 32-bit units, so this reads at most kMaxTargetsConsidered atoms. The
        // property is not deleted here: on success the caller overwrites it with the empty reply.
        if (XGetWindowProperty(display, requestor, property, 0, long(kMaxTargetsConsidered), False, XA_ATOM, &type,
                               &format, &count, &after, &data) == Success &&
            data && format == 32) {
            // Xlib hands format 32 data over as an array of longs, even where a long has 64 bits.
            auto* items = reinterpret_cast<unsigned long*>(data);
            wanted.assign(items, items + count);
        }
        if (data) XFree(data);
        if (!saver) saver = std::make_unique<X11SelectionReader>();
        // One deadline for the whole hand-over: each conversion gets only the time still left, so
        // many slow targets together cannot exceed it.
        const auto end = std::chrono::steady_clock::now() + kMaxPassReadTime;
        auto left = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        };
        if (wanted.empty()) {
            auto listed = saver->convert(targets, kOwnerAnswerTime, left());
            if (listed && listed->format == 32) wanted.assign(listed->items.begin(), listed->items.end());
        }
        // Targets that do something rather than give data, and those we answer ourselves.
        const Atom skipped[] = {targets, timestamp, multiple, save_targets,
                                XInternAtom(display, "DELETE", False), XInternAtom(display, "INSERT_PROPERTY", False),
                                XInternAtom(display, "INSERT_SELECTION", False)};
        std::vector<SelectionOffer> kept;
        std::size_t kept_bytes = 0;
        for (std::size_t i = 0; i < wanted.size() && i < kMaxTargetsConsidered && left().count() > 0; ++i) {
            const Atom target = Atom(wanted[i]);
            if (target == None || std::find(std::begin(skipped), std::end(skipped), target) != std::end(skipped))
                continue;
            const std::string name = atom_name(target);
            // A target listed twice is fetched once.
            if (name.empty() || std::any_of(kept.begin(), kept.end(), [&](const auto& o) { return o.target == name; }))
                continue;
            auto answer = saver->convert(target, kOwnerAnswerTime, left());
            if (!answer || answer->format != 8 || answer->type == None) continue;
            // The bound holds for the sum of all answers. The target that would exceed it ends the
            // collecting, and what was kept before it is still taken.
            if (kept_bytes + answer->bytes.size() > kMaxAnswerBytes) break;
            kept_bytes += answer->bytes.size();
            SelectionOffer offer;
            offer.target = name;
            offer.type = atom_name(answer->type);
            offer.bytes = std::move(answer->bytes);
            kept.push_back(std::move(offer));
        }
        if (kept.empty()) return false;
        // These offers carry their bytes and no produce function, so later requests do not need
        // the application that is ending.
        return take(std::move(kept));
    }

    // The answer to a request, refusing it until a property is named.
    XSelectionEvent refusal_of(const XSelectionRequestEvent& r) const {
        // Starts with property None, which tells the requestor no. The callers set the property
        // only after the answer has been written, so a path that gives nothing needs no code to
        // refuse.
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = None;
        return reply;
    }

    void on_manager_request(const XSelectionRequestEvent& r) {
        XSelectionEvent reply = refusal_of(r);
        // Older clients name no property; ICCCM then has the target's atom used as the property.
        const Atom property = r.property == None ? r.target : r.property;
        // A request dated before we became manager was meant for an earlier one and is refused;
        // CurrentTime carries no date and is accepted.
        if (managing && (r.time == CurrentTime || r.time >= manager_time)) {
            if (r.target == targets) {
                const long list[] = {long(targets), long(timestamp), long(save_targets)};
                XChangeProperty(display, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list), 3);
                reply.property = property;
            } else if (r.target == timestamp) {
                long t = long(manager_time);
                XChangeProperty(display, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&t), 1);
                reply.property = property;
            } else if (r.target == save_targets && keep_handed_over(r.requestor, property)) {
                // A target done for its effect: success is an empty property of type NULL.
                XChangeProperty(display, r.requestor, property, null_type, 32, PropModeReplace, nullptr, 0);
                reply.property = property;
            }
        }
        // Sent after the property is written, because the requestor reads the property as soon as
        // this event arrives.
        XSendEvent(display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }

    // Gives the bytes for a target, making them at the first request and keeping them for later
    // ones; null when it is not offered or could not be made. The pointer leads into offers and
    // holds only until they change. The first offer with the target decides. produce runs on this
    // thread, so other requests wait for it.
    const std::string* answer_for(Atom target) {
        for (auto& o : offers) {
            if (o.target != target) continue;
            if (!o.made && !o.failed) {
                auto bytes = o.source.produce();
                if (bytes) {
                    o.source.bytes = std::move(*bytes);
                    o.made = true;
                } else {
                    o.failed = true;
                }
            }
            return o.made ? &o.source.bytes : nullptr;
        }
        return nullptr;
    }

    Atom type_for(Atom target) {
        for (auto& o : offers)
            if (o.target == target) return o.type;
        return target;
    }

    // Small answers are written whole. For a larger one only its size is written, with type INCR,
    // and a transfer is queued; the pieces follow from on_property. With the limit of 262144
    // bytes, an answer of exactly that size still goes whole and one byte more is chunked.
    void put_bytes(Window requestor, Atom property, Atom type, const std::string& bytes) {
        if (bytes.size() <= kIncrThreshold) {
            XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
            return;
        }
        // Must come before the INCR property is written: the reader's deletion of it starts the
        // first piece, and one that happened before we listened would be missed.
        XSelectInput(display, requestor, PropertyChangeMask);
        long size = static_cast<long>(bytes.size());
        XChangeProperty(display, requestor, property, incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        Transfer t;
        t.requestor = requestor;
        t.property = property;
        t.type = type;
        t.data = std::make_shared<const std::string>(bytes);
        t.last_activity = std::chrono::steady_clock::now();
        transfers.push_back(std::move(t));
    }

    // Puts the answer for one target into the requestor's property; false when we do not
    // offer it.
    bool answer_one(Window requestor, Atom target, Atom property) {
        // The list begins with the three targets answered without an offer, followed by each offer
        // that has not failed, including those whose bytes are not made yet.
        if (target == targets) {
            std::vector<long> list{long(targets), long(timestamp), long(multiple)};
            for (auto& o : offers)
                if (!o.failed) list.push_back(long(o.target));
            XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
            return true;
        }
        if (target == timestamp) {
            long t = long(own_time);
            XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&t), 1);
            return true;
        }
        if (const std::string* bytes = answer_for(target)) {
            put_bytes(requestor, property, type_for(target), *bytes);
            return true;
        }
        return false;
    }

    // MULTIPLE: the requestor's property holds pairs of a target and a property; each is
    // answered in turn, and a target we cannot give is replaced by None.
    bool answer_multiple(Window requestor, Atom property) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads at most 65536 values, which is 32768 pairs.
        if (XGetWindowProperty(display, requestor, property, 0, 1 << 16, False, AnyPropertyType, &type, &format,
                               &count, &after, &data) != Success)
            return false;
        std::vector<long> pairs;
        if (data && format == 32) {
            auto* items = reinterpret_cast<unsigned long*>(data);
            pairs.assign(items, items + count);
        }
        if (data) XFree(data);
        // An empty list, one of another format or one with half a pair is refused as a whole,
        // before any target is answered.
        if (format != 32 || pairs.empty() || pairs.size() % 2 != 0) return false;
        for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
            Atom target = Atom(pairs[i]), into = Atom(pairs[i + 1]);
            // A MULTIPLE inside the list is refused, which rules out recursion. For example,
            // TARGETS into A and an unoffered target into B come back as TARGETS, A, None, B.
            if (target == multiple || into == None || !answer_one(requestor, target, into)) pairs[i] = long(None);
        }
        // The list is written back even when some targets failed; the None entries tell the
        // requestor which.
        XChangeProperty(display, requestor, property, atom_pair, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(pairs.data()), static_cast<int>(pairs.size()));
        return true;
    }

    void on_request(const XSelectionRequestEvent& r) {
        if (r.selection == manager) return on_manager_request(r);
        XSelectionEvent reply = refusal_of(r);
        Atom property = r.property == None ? r.target : r.property;
        // If we took the selection at time 5000, a request dated 4999 is refused and one dated
        // 5000 is answered.
        bool current = owning && r.selection == clipboard && (r.time == CurrentTime || r.time >= own_time);
        if (current) {
            if (r.target == multiple) {
                // It names its pairs in the property it gives; there is none to guess.
                if (r.property != None && answer_multiple(r.requestor, r.property)) reply.property = r.property;
            } else if (answer_one(r.requestor, r.target, property)) {
                reply.property = property;
            }
        }
        XSendEvent(display, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }

    // Drops one transfer. The requestor may be the target of others, which still depend on its
    // property events, so we stop listening to its window only after the last one. The window is
    // copied first, as the erase destroys the entry it is read from.
    void forget_transfer(std::size_t i) {
        Window w = transfers[i].requestor;
        transfers.erase(transfers.begin() + static_cast<long>(i));
        for (auto& t : transfers)
            if (t.requestor == w) return;
        XSelectInput(display, w, NoEventMask);
    }

    // The reader deletes the property to ask for the next piece. An answer of 307200 bytes is sent
    // as four pieces of 65536, one of 45056 and an empty one, each after a deletion. Writing a
    // piece causes a property event too, but with another state, so it does not trigger the next.
    void on_property(const XPropertyEvent& p) {
        if (p.state != PropertyDelete) return;
        for (std::size_t i = 0; i < transfers.size(); ++i) {
            Transfer& t = transfers[i];
            if (t.requestor != p.window || t.property != p.atom) continue;
            // The reader took the last piece: the next one follows; after the end, a
            // chunk of length 0.
            std::size_t n = std::min(kChunk, t.data->size() - t.offset);
            XChangeProperty(display, t.requestor, t.property, t.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(t.data->data() + t.offset), static_cast<int>(n));
            t.offset += n;
            t.last_activity = std::chrono::steady_clock::now();
            // Erases the entry t refers to, so t must not be used after this.
            if (n == 0) forget_transfer(i);
            XFlush(display);
            return;
        }
    }

    void on_event(XEvent& ev) {
        switch (ev.type) {
            case SelectionRequest: on_request(ev.xselectionrequest); break;
            case SelectionClear:
                // A clear older than our latest take belongs to an ownership we have regained
                // since, and must not drop the new offers. Transfers under way go on either way,
                // with their own copy of the data.
                if (ev.xselectionclear.selection == clipboard && ev.xselectionclear.time >= own_time) {
                    owning = false;
                    offers.clear();
                }
                // Another clipboard manager took over: it is left to it.
                if (ev.xselectionclear.selection == manager) managing = false;
                break;
            case PropertyNotify: on_property(ev.xproperty); break;
            default: break;
        }
    }

    // Forgets the transfers idle too long; gives how long the loop may sleep before the
    // next one could be (-1: no transfer under way, sleep until an event comes).
    int expire_transfers() {
        auto now = std::chrono::steady_clock::now();
        // Counts down because forget_transfer erases the entry, which shifts those after it.
        for (std::size_t i = transfers.size(); i-- > 0;)
            if (now - transfers[i].last_activity > kTransferIdle) forget_transfer(i);
        if (transfers.empty()) return -1;
        auto next = transfers.front().last_activity;
        for (const auto& t : transfers) next = std::min(next, t.last_activity);
        // The cast drops fractions of a millisecond and the test above needs more than the limit,
        // so one is added to wake just past it. A transfer last active 4 seconds ago gives 6001.
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next + kTransferIdle - now).count() + 1;
        return static_cast<int>(std::max<long long>(ms, 0));
    }
};

X11SelectionServer::X11SelectionServer(std::string selection) : selection_(std::move(selection)) {}

X11SelectionServer::~X11SelectionServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, which is released before the join because the thread needs it to see
        // the flag. The byte in the pipe ends a sleep in poll.
        stop_ = true;
        if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Closed only after the join, as the thread polls and reads the pipe until it ends.
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

bool X11SelectionServer::own(std::vector<SelectionOffer> offers) {
    return run_in_loop([wanted = std::move(offers)](Loop& loop) mutable { return loop.take(std::move(wanted)); });
}

bool X11SelectionServer::take_manager_selection() {
    return run_in_loop([](Loop& loop) { return loop.take_manager(); });
}

// Starts the thread at the first call, waits until it has tried to open the display, then waits
// for its turn and for the answer. It must not be called from a job: the serving thread would wait
// for itself.
bool X11SelectionServer::run_in_loop(std::function<bool(Loop&)> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!started_) {
        started_ = true;
        // Neither end may block: the thread reads until the pipe is empty, and a caller writes
        // while holding the lock. A full pipe loses nothing, since the bytes in it already wake
        // the thread.
        if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return false;
        thread_ = start_named_thread("tov-x11-clip", [this] { run(); });
    }
    cv_.wait(lock, [&] { return ready_; });
    if (!display_ok_) return false;
    cv_.wait(lock, [&] { return !busy_ || stop_; });
    if (stop_) return false;
    busy_ = true;
    request_ = std::move(job);
    // Ties the answer to its request. If the caller of request 7 gave up after the five seconds,
    // its late answer sets 7, and the caller of request 8 keeps waiting for its own.
    std::uint64_t serial = ++request_serial_;
    (void)!write(wake_[1], "x", 1);
    bool answered = cv_.wait_for(lock, std::chrono::seconds(5), [&] { return answered_serial_ >= serial; });
    bool taken = answered && answer_;
    busy_ = false;
    lock.unlock();
    // Wakes the callers that wait for busy_ to clear.
    cv_.notify_all();
    return taken;
}

unsigned long X11SelectionServer::window() {
    std::lock_guard<std::mutex> lock(mutex_);
    return window_;
}

void X11SelectionServer::run() {
    loop_ = std::make_unique<Loop>();
    loop_->selection_name = selection_;
    bool ok = loop_->open();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set also when the display could not be opened: callers wait for it and then return false
        // by display_ok_, while this thread ends.
        ready_ = true;
        display_ok_ = ok;
        if (ok) window_ = loop_->window;
    }
    cv_.notify_all();
    if (!ok) return;
    Loop& loop = *loop_;
    for (;;) {
        std::function<bool(Loop&)> wanted;
        std::uint64_t serial = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) break;
            if (request_) {
                wanted = std::move(request_);
                // A moved-from function is not sure to be empty; without this the same job could
                // run again.
                request_ = nullptr;
                serial = request_serial_;
            }
        }
        if (wanted) {
            // Runs without the lock, since a job talks to the X server and may take long.
            // Meanwhile window() and the destructor can still take the lock.
            bool taken = wanted(loop);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                answer_ = taken;
                answered_serial_ = serial;
            }
            cv_.notify_all();
        }
        while (XPending(loop.display) > 0) {
            XEvent ev;
            XNextEvent(loop.display, &ev);
            loop.on_event(ev);
        }
        const int idle_ms = loop.expire_transfers();
        // Xlib may hold events it read already: they are handled before any sleep.
        if (XPending(loop.display) > 0) continue;
        pollfd fds[2] = {{ConnectionNumber(loop.display), POLLIN, 0}, {wake_[0], POLLIN, 0}};
        poll(fds, 2, idle_ms);
        char buf[64];
        // Emptied before the next look at stop_ and request_. Both are set before their byte is
        // written, so a byte removed here has its cause seen at the top of the loop, and one
        // written later ends the next poll.
        while (read(wake_[0], buf, sizeof buf) > 0) {
        }
    }
    loop.close();
}

}  // namespace tov::platform
