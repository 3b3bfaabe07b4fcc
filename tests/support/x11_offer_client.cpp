// The other application of the clipboard tests where xclip cannot act: it offers
// chosen targets at once, can trickle a chunked (INCR) answer, reports every request it
// serves, and can ask the clipboard's owner for several targets in one MULTIPLE request.
//
//   x11_offer_client offer [--trickle] [--busy MS] [--late MS] [--refuse-first MS]
//                          [--again MS FILE] [--image-targets N] TARGET FILE [TARGET FILE ...]
//     Takes the clipboard and prints "ready"; then "served TARGET" for each answer
//     given (TARGETS too). With --trickle every answer is chunked and sent one byte
//     each 0.9 s, and it goes on after another program takes the clipboard. With
//     --busy it answers nothing for MS milliseconds after taking the clipboard (then
//     every request that waited, in order). With --late it answers each request MS
//     milliseconds after it came, in order (a bridge to another machine). With
//     --refuse-first it refuses every request for MS milliseconds after taking the
//     clipboard. With --again, MS milliseconds after taking the clipboard its first
//     target gives FILE's bytes instead, with no new owner, and it prints "changed".
//     With --image-targets its TARGETS also lists N picture types "image/x-tov-<i>",
//     each of which it refuses. Runs until killed.
//   x11_offer_client multiple TARGET [TARGET ...]
//     Asks the owner for the targets with MULTIPLE and prints one line a target:
//     "TARGET=<answer bytes>" or "TARGET refused"; "no answer" when it refuses it all.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kIncrAbove = 256 * 1024;

struct Transfer {
    Window requestor;
    Atom property;
    Atom type;
    std::string data;
    std::size_t offset = 0;
    bool waiting_delete = true;
    std::chrono::steady_clock::time_point next_byte;
};

std::string read_all(const char* path) {
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    std::string out(std::size_t(f.tellg()), '\0');
    f.seekg(0);
    f.read(out.data(), std::streamsize(out.size()));
    return out;
}

struct OfferOptions {
    bool trickle = false;
    int busy_ms = 0;
    int late_ms = 0;
    int refuse_first_ms = 0;
    int again_ms = -1;
    std::string again_bytes;
    long image_targets = 0;
};

// N distinct picture types, interned in batches (one request each would take minutes).
std::vector<long> refused_image_targets(Display* d, long n) {
    std::vector<long> out;
    constexpr long kBatch = 10000;
    for (long first = 0; first < n; first += kBatch) {
        long count = std::min(kBatch, n - first);
        std::vector<std::string> names;
        for (long i = 0; i < count; ++i) names.push_back("image/x-tov-" + std::to_string(first + i));
        std::vector<char*> pointers;
        for (auto& name : names) pointers.push_back(name.data());
        std::vector<Atom> atoms(std::size_t(count), None);
        XInternAtoms(d, pointers.data(), int(count), False, atoms.data());
        for (Atom a : atoms) out.push_back(long(a));
    }
    return out;
}

int offer(Display* d, const OfferOptions& options, char** args, int n) {
    const bool trickle = options.trickle;
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom targets = XInternAtom(d, "TARGETS", False);
    Atom incr = XInternAtom(d, "INCR", False);
    std::map<Atom, std::pair<std::string, std::string>> offers;  // target -> (name, bytes)
    for (int i = 0; i + 1 < n; i += 2) offers[XInternAtom(d, args[i], False)] = {args[i], read_all(args[i + 1])};
    const Atom first_target = n >= 2 ? XInternAtom(d, args[0], False) : None;
    const std::vector<long> refused = refused_image_targets(d, options.image_targets);
    XSelectInput(d, w, PropertyChangeMask);
    XSetSelectionOwner(d, clipboard, w, CurrentTime);
    if (XGetSelectionOwner(d, clipboard) != w) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    const auto taken = std::chrono::steady_clock::now();
    if (options.busy_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.busy_ms));
    std::vector<Transfer> transfers;
    // Requests waiting for their time (--late), in the order they came.
    std::vector<std::pair<std::chrono::steady_clock::time_point, XSelectionRequestEvent>> queued;
    auto answer = [&](XSelectionRequestEvent& r) {
        const bool refusing = std::chrono::steady_clock::now() - taken <
                              std::chrono::milliseconds(options.refuse_first_ms);
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = r.requestor;
        reply.selection = r.selection;
        reply.target = r.target;
        reply.time = r.time;
        reply.property = None;
        Atom property = r.property == None ? r.target : r.property;
        auto found = offers.find(r.target);
        if (refusing) {
            std::printf("refused %s\n", r.target == targets ? "TARGETS" : "a target");
            std::fflush(stdout);
        } else if (r.target == targets) {
            std::vector<long> list{long(targets)};
            for (auto& o : offers) list.push_back(long(o.first));
            list.insert(list.end(), refused.begin(), refused.end());
            XChangeProperty(d, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
            reply.property = property;
            std::printf("served TARGETS\n");
            std::fflush(stdout);
        } else if (found != offers.end()) {
            const std::string& bytes = found->second.second;
            if (trickle || bytes.size() > kIncrAbove) {
                XSelectInput(d, r.requestor, PropertyChangeMask);
                long size = long(bytes.size());
                XChangeProperty(d, r.requestor, property, incr, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&size), 1);
                transfers.push_back({r.requestor, property, r.target, bytes, 0, true, {}});
            } else {
                XChangeProperty(d, r.requestor, property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
            }
            reply.property = property;
            std::printf("served %s\n", found->second.first.c_str());
            std::fflush(stdout);
        }
        XSendEvent(d, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    };
    bool changed = false;
    for (;;) {
        if (!changed && options.again_ms >= 0 &&
            std::chrono::steady_clock::now() - taken >= std::chrono::milliseconds(options.again_ms)) {
            changed = true;
            offers[first_target].second = options.again_bytes;
            std::printf("changed\n");
            std::fflush(stdout);
        }
        while (XPending(d) > 0) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type == SelectionClear) {
                std::printf("lost\n");
                std::fflush(stdout);
            } else if (ev.type == SelectionRequest) {
                if (options.late_ms > 0)
                    queued.emplace_back(std::chrono::steady_clock::now() + std::chrono::milliseconds(options.late_ms),
                                        ev.xselectionrequest);
                else
                    answer(ev.xselectionrequest);
            } else if (ev.type == PropertyNotify && ev.xproperty.state == PropertyDelete) {
                for (auto& t : transfers)
                    if (t.requestor == ev.xproperty.window && t.property == ev.xproperty.atom) {
                        t.waiting_delete = false;
                        t.next_byte = std::chrono::steady_clock::now() + std::chrono::milliseconds(trickle ? 900 : 0);
                    }
            }
        }
        while (!queued.empty() && queued.front().first <= std::chrono::steady_clock::now()) {
            answer(queued.front().second);
            queued.erase(queued.begin());
        }
        // Send the next chunk of every transfer whose reader took the last one.
        auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < transfers.size();) {
            Transfer& t = transfers[i];
            if (t.waiting_delete || now < t.next_byte) {
                ++i;
                continue;
            }
            std::size_t len = std::min(trickle ? std::size_t(1) : kChunk, t.data.size() - t.offset);
            XChangeProperty(d, t.requestor, t.property, t.type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(t.data.data() + t.offset), int(len));
            t.offset += len;
            t.waiting_delete = true;
            if (len == 0)
                transfers.erase(transfers.begin() + long(i));
            else
                ++i;
        }
        XFlush(d);
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 50);
    }
}

int multiple(Display* d, char** names, int n) {
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    Atom pairs_property = XInternAtom(d, "TOV_TEST_PAIRS", False);
    std::vector<long> pairs;
    for (int i = 0; i < n; ++i) {
        pairs.push_back(long(XInternAtom(d, names[i], False)));
        pairs.push_back(long(XInternAtom(d, ("TOV_TEST_P" + std::to_string(i)).c_str(), False)));
    }
    XChangeProperty(d, w, pairs_property, XInternAtom(d, "ATOM_PAIR", False), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(pairs.data()), int(pairs.size()));
    XConvertSelection(d, clipboard, XInternAtom(d, "MULTIPLE", False), pairs_property, w, CurrentTime);
    XFlush(d);
    XEvent ev;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        if (XPending(d) > 0) {
            XNextEvent(d, &ev);
            if (ev.type == SelectionNotify) break;
            continue;
        }
        if (std::chrono::steady_clock::now() > end) {
            std::printf("timeout\n");
            return 2;
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 100);
    }
    if (ev.xselection.property == None) {
        std::printf("no answer\n");
        return 0;
    }
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(d, w, pairs_property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after, &data);
    std::vector<long> answered;
    if (data && format == 32) answered.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    if (data) XFree(data);
    if (answered.empty()) {
        std::printf("no answer\n");
        return 0;
    }
    for (int i = 0; i < n; ++i) {
        if (std::size_t(2 * i) >= answered.size() || answered[std::size_t(2 * i)] == long(None)) {
            std::printf("%s refused\n", names[i]);
            continue;
        }
        data = nullptr;
        XGetWindowProperty(d, w, Atom(pairs[std::size_t(2 * i + 1)]), 0, 1 << 16, True, AnyPropertyType, &type,
                           &format, &count, &after, &data);
        std::string bytes;
        if (data && format == 8) bytes.assign(reinterpret_cast<char*>(data), count);
        if (data && format == 32) bytes = std::to_string(count) + " items";
        if (data) XFree(data);
        std::printf("%s=%s\n", names[i], bytes.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d || argc < 2) return 2;
    if (std::strcmp(argv[1], "offer") == 0) {
        OfferOptions options;
        int first = 2;
        for (; first < argc; ++first) {
            if (std::strcmp(argv[first], "--trickle") == 0) {
                options.trickle = true;
            } else if (std::strcmp(argv[first], "--busy") == 0 && first + 1 < argc) {
                options.busy_ms = std::atoi(argv[++first]);
            } else if (std::strcmp(argv[first], "--late") == 0 && first + 1 < argc) {
                options.late_ms = std::atoi(argv[++first]);
            } else if (std::strcmp(argv[first], "--refuse-first") == 0 && first + 1 < argc) {
                options.refuse_first_ms = std::atoi(argv[++first]);
            } else if (std::strcmp(argv[first], "--again") == 0 && first + 2 < argc) {
                options.again_ms = std::atoi(argv[++first]);
                options.again_bytes = read_all(argv[++first]);
            } else if (std::strcmp(argv[first], "--image-targets") == 0 && first + 1 < argc) {
                options.image_targets = std::atol(argv[++first]);
            } else {
                break;
            }
        }
        return offer(d, options, argv + first, argc - first);
    }
    int rc = 2;
    if (std::strcmp(argv[1], "multiple") == 0) rc = multiple(d, argv + 2, argc - 2);
    std::fflush(stdout);
    XCloseDisplay(d);
    return rc;
}
