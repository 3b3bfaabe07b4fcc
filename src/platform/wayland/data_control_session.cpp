/*
 * Keeps one Wayland connection through which the clipboard is watched, read and owned. connect
 * binds the globals and waits for the first selection, then starts the event thread, which polls
 * the display, a wake eventfd and the readers' pipes, runs the handlers and writes answers.
 * Callers on other threads share State with it under one mutex. They take the selection with its
 * change count and pass that count to receive, which gives no bytes once the selection has
 * changed. set_selection registers a source whose answers are made when a reader asks.
 */
#include "platform/wayland/data_control_session.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "core/capture_bounds.h"
#include "core/named_thread.h"
#include "platform/clipboard/clipboard_pictures.h"
#include "platform/clipboard/clipboard_text.h"

namespace tov::platform {

namespace {

constexpr std::size_t kPiece = 64 * 1024;

// A reader that takes none of an answer for this long is given up, so that one that
// never reads cannot keep the answer, and its pipe, for ever.
constexpr auto kServeIdle = std::chrono::seconds(10);

// The types past the first few hundred that are still kept: those the program reads.
bool read_by_program(const std::string& type) {
    static const std::unordered_set<std::string> wanted = [] {
        std::unordered_set<std::string> out(text_types_to_read().begin(), text_types_to_read().end());
        out.insert({kUriListType, kGnomeFilesType, kSecretHintType});
        for (const std::string& picture : known_picture_types()) out.insert(picture);
        return out;
    }();
    return wanted.count(type) != 0;
}

// One pipe being filled for a reader. It shares the bytes with OwnSource, so the answer outlives a
// source that is cancelled halfway.
struct Serving {
    int fd = -1;
    std::shared_ptr<const std::string> bytes;
    std::size_t offset = 0;
    std::chrono::steady_clock::time_point last_progress;
};

struct OwnSource {
    std::vector<SelectionOffer> offers;
    // Answers made on first request, kept for the next reader.
    std::map<std::string, std::shared_ptr<const std::string>> made;
};

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

std::chrono::milliseconds until(std::chrono::steady_clock::time_point when) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - std::chrono::steady_clock::now());
    return std::max(left, std::chrono::milliseconds(0));
}

}  // namespace

// What the event thread and the callers share. connect fills it before the thread starts, and the
// destructor undoes however much of it was set up.
struct DataControlSession::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    const DataControlBinding* binding = nullptr;
    std::uint32_t manager_name = 0;
    std::uint32_t seat_name = 0;
    wl_proxy* manager = nullptr;
    wl_proxy* device = nullptr;

    // Everything below is the event thread's, and others' under the mutex.
    std::mutex mutex;
    std::condition_variable changed;
    bool alive = true;
    bool stop = false;
    bool waits_ended = false;
    std::uint64_t change_count = 0;
    wl_proxy* current = nullptr;
    std::vector<std::string> current_types;
    // Offers introduced and not yet named as the selection, with their types so far.
    std::map<wl_proxy*, std::vector<std::string>> introduced;
    std::map<wl_proxy*, OwnSource> sources;
    std::list<Serving> serving;

    // Written at every change: a read under way waits on it beside the owner's pipe.
    int change_event = -1;
    int wake_event = -1;
    std::function<void()> on_lost;
    std::thread thread;

    // Stops the thread first, so that the rest needs no lock, then destroys the proxies before the
    // display they belong to. The null checks let it run on a State that connect gave up halfway.
    ~State() {
        if (thread.joinable()) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stop = true;
            }
            const std::uint64_t one = 1;
            // With no answers under way the thread sleeps in poll without a timeout; this write
            // brings it back to see `stop`.
            static_cast<void>(::write(wake_event, &one, sizeof one));
            thread.join();
        }
        for (Serving& s : serving) close_fd(s.fd);
        if (display) {
            for (auto& [offer, types] : introduced) binding->destroy_offer(offer);
            if (current) binding->destroy_offer(current);
            for (auto& [source, own] : sources) binding->destroy_source(source);
            if (device) binding->destroy_device(device);
            if (manager) binding->destroy_manager(manager);
            if (seat) wl_seat_destroy(seat);
            if (registry) wl_registry_destroy(registry);
            wl_display_disconnect(display);
        }
        close_fd(change_event);
        close_fd(wake_event);
    }

    // Needs the mutex held, except in connect before the thread starts. The count tells callers
    // that what they saw is old, the eventfd wakes the poll in receive, and the condition variable
    // wakes wait.
    void note_change() {
        ++change_count;
        const std::uint64_t one = 1;
        static_cast<void>(::write(change_event, &one, sizeof one));
        changed.notify_all();
    }

    // Runs on the event thread with the mutex held, so on_lost must neither call the session's
    // locking methods nor destroy it: the destructor takes the mutex too and joins this very
    // thread.
    void lose_connection() {
        alive = false;
        note_change();
        if (on_lost) on_lost();
    }

    // ---- events, on the event thread with the mutex held (or at connect) ----

    static void on_global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* self = static_cast<State*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0) {
            if (self->seat_name == 0) self->seat_name = name;
            return;
        }
        if (const DataControlBinding* found = data_control_binding(interface)) {
            // If zwlr is announced first and ext later, the second find replaces the first, and
            // the name must change with it, since connect binds by that name.
            const DataControlBinding* chosen = preferred_data_control(self->binding, found);
            if (chosen != self->binding) {
                self->binding = chosen;
                self->manager_name = name;
            }
        }
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}

    static void on_offer_type(void* data, wl_proxy* offer, const char* type) {
        auto* self = static_cast<State*>(data);
        auto found = self->introduced.find(offer);
        if (found == self->introduced.end()) return;
        std::vector<std::string>& types = found->second;
        // An owner may list any number of types: the first few hundred are kept, and of
        // the rest those the program reads.
        std::string name = type;
        // With the limit at N, a list below N takes any type, from N to 2N - 1 only those the
        // program reads, and from 2N none; duplicates are dropped.
        if (types.size() < kMaxTargetsConsidered || (read_by_program(name) && types.size() < 2 * kMaxTargetsConsidered))
            if (std::find(types.begin(), types.end(), name) == types.end()) types.push_back(std::move(name));
    }

    static void on_data_offer(void* data, wl_proxy*, wl_proxy* offer) {
        auto* self = static_cast<State*>(data);
        static const DataControlOfferEvents events{on_offer_type};
        // The listener goes on at once, because the type events follow this one; `events` is
        // static because libwayland keeps the pointer, not a copy.
        wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<DataControlOfferEvents*>(&events)),
                              self);
        self->introduced.emplace(offer, std::vector<std::string>{});
    }

    static void on_selection(void* data, wl_proxy*, wl_proxy* offer) {
        auto* self = static_cast<State*>(data);
        if (self->current) self->binding->destroy_offer(self->current);
        self->current = offer;
        self->current_types.clear();
        if (offer) {
            auto found = self->introduced.find(offer);
            if (found != self->introduced.end()) {
                self->current_types = std::move(found->second);
                self->introduced.erase(found);
            }
        }
        self->note_change();
    }

    static void on_primary_selection(void* data, wl_proxy*, wl_proxy* offer) {
        // Only the clipboard is recorded.
        auto* self = static_cast<State*>(data);
        if (!offer) return;
        // Out of the map before it is destroyed, or the destructor would destroy it again.
        self->introduced.erase(offer);
        self->binding->destroy_offer(offer);
    }

    static void on_finished(void* data, wl_proxy* device) {
        auto* self = static_cast<State*>(data);
        // The device is no longer usable, but the connection stays up: `alive` stays true, while
        // selection reports nothing present and set_selection refuses.
        self->binding->destroy_device(device);
        self->device = nullptr;
        if (self->current) self->binding->destroy_offer(self->current);
        self->current = nullptr;
        self->current_types.clear();
        self->note_change();
    }

    static void on_send(void* data, wl_proxy* source, const char* type, std::int32_t fd) {
        auto* self = static_cast<State*>(data);
        auto own = self->sources.find(source);
        std::shared_ptr<const std::string> bytes;
        if (own != self->sources.end()) bytes = self->answer(own->second, type);
        // The descriptor is ours from here on: closed unanswered, the reader sees an empty answer;
        // otherwise `serving` owns it.
        if (!bytes) {
            ::close(fd);
            return;
        }
        // The event thread holds the mutex while it writes, so a slow reader must give EAGAIN
        // instead of blocking it.
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
            ::close(fd);
            return;
        }
        self->serving.push_back({fd, std::move(bytes), 0, std::chrono::steady_clock::now()});
    }

    static void on_cancelled(void* data, wl_proxy* source) {
        // Another client took the selection; answers under way are still finished.
        auto* self = static_cast<State*>(data);
        self->binding->destroy_source(source);
        self->sources.erase(source);
    }

    // Finds the answer by exact type: one made before, else the first offer that matches.
    // `produce` runs on the event thread with the mutex held, so it must not call the session's
    // locking methods. A failed `produce` is not remembered, so the next request tries again.
    std::shared_ptr<const std::string> answer(OwnSource& own, const std::string& type) {
        if (auto made = own.made.find(type); made != own.made.end()) return made->second;
        for (SelectionOffer& offer : own.offers) {
            if (offer.target != type) continue;
            std::shared_ptr<const std::string> bytes;
            if (offer.produce) {
                std::optional<std::string> produced = offer.produce();
                if (!produced) return nullptr;
                bytes = std::make_shared<const std::string>(std::move(*produced));
            } else {
                bytes = std::make_shared<const std::string>(offer.bytes);
            }
            own.made.emplace(type, bytes);
            return bytes;
        }
        return nullptr;
    }

    // Writes what each reader takes now; drops the finished, the gone and the idle.
    void serve() {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = serving.begin(); it != serving.end();) {
            Serving& s = *it;
            bool finished = false;
            // Writes until the answer is out or the pipe is full. A 150000-byte answer goes in
            // pieces of 65536, 65536 and 18928 when the pipe takes each whole; a shorter write
            // just moves the offset less.
            while (s.offset < s.bytes->size()) {
                const std::size_t n = std::min(kPiece, s.bytes->size() - s.offset);
                ssize_t wrote = ::write(s.fd, s.bytes->data() + s.offset, n);
                if (wrote > 0) {
                    s.offset += std::size_t(wrote);
                    s.last_progress = now;
                    continue;
                }
                if (wrote < 0 && errno == EINTR) continue;
                // A full pipe waits for the reader; a reader gone (EPIPE) ends it.
                if (wrote < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
                finished = true;
                break;
            }
            // An empty answer is finished on its first pass, with offset and size both 0. Closing
            // the pipe is what tells the reader the answer is over.
            if (s.offset >= s.bytes->size() || now - s.last_progress > kServeIdle) finished = true;
            if (finished) {
                close_fd(s.fd);
                it = serving.erase(it);
            } else {
                ++it;
            }
        }
        // A reader gone leaves a broken-pipe signal waiting on this thread, where it is
        // blocked: take it.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        timespec zero{};
        while (sigtimedwait(&pipe_signal, nullptr, &zero) > 0) {
        }
    }

    // ---- the event thread ----

    void run() {
        // Writing to a reader that went away must end that answer, not the program.
        sigset_t pipe_signal;
        sigemptyset(&pipe_signal);
        sigaddset(&pipe_signal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
        std::vector<pollfd> fds;
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                if (stop) return;
                // Fails while events are queued, so those are dispatched first; otherwise poll
                // could sleep on events already read. Once it succeeds, each way on must read or
                // cancel, or another thread reading the display, as in set_selection, would wait
                // for this one.
                while (wl_display_prepare_read(display) != 0) {
                    if (wl_display_dispatch_pending(display) < 0) {
                        lose_connection();
                        return;
                    }
                }
            }
            // A full socket keeps part of the requests back; asking for POLLOUT brings the loop
            // round to send the rest.
            bool flush_waits = wl_display_flush(display) < 0 && errno == EAGAIN;
            fds.clear();
            fds.push_back({wl_display_get_fd(display), short(POLLIN | (flush_waits ? POLLOUT : 0)), 0});
            fds.push_back({wake_event, POLLIN, 0});
            int timeout = -1;
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const Serving& s : serving) {
                    fds.push_back({s.fd, POLLOUT, 0});
                    // The extra millisecond makes up for the fraction that until drops: 3.7 ms
                    // left sleeps 4, so the idle limit has passed on waking and serve drops the
                    // reader, where a timeout of 0 would spin.
                    auto left = until(s.last_progress + kServeIdle).count() + 1;
                    timeout = timeout < 0 ? int(left) : std::min(timeout, int(left));
                }
            }
            int ready = ::poll(fds.data(), fds.size(), timeout);
            if (ready < 0 && errno != EINTR) {
                wl_display_cancel_read(display);
                std::lock_guard<std::mutex> lock(mutex);
                lose_connection();
                return;
            }
            bool lost = false;
            if (ready > 0 && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
                lost = wl_display_read_events(display) < 0;
            else
                wl_display_cancel_read(display);
            if (fds[1].revents & POLLIN) {
                std::uint64_t count = 0;
                static_cast<void>(::read(wake_event, &count, sizeof count));
            }
            std::lock_guard<std::mutex> lock(mutex);
            // The handlers run here under the mutex. An on_send among them adds to `serving`, and
            // serve below starts on that answer in the same pass.
            if (lost || wl_display_dispatch_pending(display) < 0) {
                lose_connection();
                return;
            }
            serve();
        }
    }
};

DataControlSession::DataControlSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
DataControlSession::~DataControlSession() = default;

// Sets up on the calling thread. Any failure returns null, and State's destructor clears up;
// on_lost is called only for a loss after the thread has started. The count goes on from
// first_change: with 7 given, the first selection event makes it 8.
std::unique_ptr<DataControlSession> DataControlSession::connect(std::uint64_t first_change,
                                                                std::function<void()> on_lost) {
    auto state = std::make_unique<State>();
    state->change_count = first_change;
    state->on_lost = std::move(on_lost);
    state->display = wl_display_connect(nullptr);
    if (!state->display) return nullptr;
    state->change_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    state->wake_event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->change_event < 0 || state->wake_event < 0) return nullptr;
    static const wl_registry_listener registry_events{State::on_global, State::on_global_remove};
    state->registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(state->registry, &registry_events, state.get());
    if (wl_display_roundtrip(state->display) < 0) return nullptr;
    if (!state->binding || state->seat_name == 0) return nullptr;
    state->seat = static_cast<wl_seat*>(wl_registry_bind(state->registry, state->seat_name, &wl_seat_interface, 1));
    state->manager = static_cast<wl_proxy*>(wl_registry_bind(state->registry, state->manager_name,
                                                             state->binding->manager_interface, state->binding->version));
    state->device = state->binding->get_device(state->manager, state->seat);
    static const DataControlDeviceEvents device_events{State::on_data_offer, State::on_selection, State::on_finished,
                                                       State::on_primary_selection};
    wl_proxy_add_listener(state->device,
                          reinterpret_cast<void (**)(void)>(const_cast<DataControlDeviceEvents*>(&device_events)),
                          state.get());
    // The first selection comes upon binding the device: it is there before any read.
    if (wl_display_roundtrip(state->display) < 0) return nullptr;
    // The State is on the heap and its destructor joins the thread, so the raw pointer stays valid
    // when the unique_ptr moves.
    State* raw = state.get();
    state->thread = start_named_thread("tov-wl-clip-io", [raw] { raw->run(); });
    return std::unique_ptr<DataControlSession>(new DataControlSession(std::move(state)));
}

const DataControlBinding& DataControlSession::binding() const { return *state_->binding; }

std::uint64_t DataControlSession::changes() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->change_count;
}

// Returns at once when the count already differs from `seen`; without `seen`, waits for the next
// change. waits_ended is not reset, so after end_waits later waits return at once too.
void DataControlSession::wait(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(state_->mutex);
    const std::uint64_t from = seen.value_or(state_->change_count);
    state_->changed.wait_for(lock, limit, [&] { return state_->change_count != from || state_->waits_ended; });
}

void DataControlSession::end_waits() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->waits_ended = true;
    state_->changed.notify_all();
}

// Types and count are copied under one lock and so belong together; receive needs that count to
// ask for this same selection.
OfferedSelection DataControlSession::selection() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    OfferedSelection out;
    out.present = state_->alive && state_->current != nullptr;
    out.changes = state_->change_count;
    if (out.present) out.types = state_->current_types;
    return out;
}

// Asks the owner for one type and reads the pipe to its end. Bytes are returned only with
// ReceiveEnd::done; a change, a failure, an oversized answer or the deadline leaves them empty.
// ReceiveEnd::unanswered is set only when the owner sent nothing at all and stayed silent for
// answer_time, with the deadline not yet reached.
Received DataControlSession::receive(std::uint64_t changes, const std::string& type,
                                     std::chrono::milliseconds answer_time,
                                     std::chrono::steady_clock::time_point deadline) {
    Received out;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) < 0) return out;
    int from_owner = pipe_fds[0], to_us = pipe_fds[1];
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->alive || !state_->current || state_->change_count != changes) {
            close_fd(from_owner);
            close_fd(to_us);
            return out;
        }
        // Sent under the lock that checked the count, so the event thread cannot destroy the offer
        // in between. Flushed here because that thread may be asleep in poll.
        state_->binding->receive(state_->current, type.c_str(), to_us);
        wl_display_flush(state_->display);
    }
    // The owner has its own end now; ours would keep the pipe open after it closes its.
    close_fd(to_us);
    // Changes before this read are already counted in `changes`.
    std::uint64_t drained = 0;
    // A change that slips in before this drain is still caught by the count compared at the top of
    // the loop.
    static_cast<void>(::read(state_->change_event, &drained, sizeof drained));
    bool any = false;
    std::string buffer(kPiece, '\0');
    for (;;) {
        if (changes != this->changes()) break;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        // answer_time limits each silence, the deadline the whole read: with 500 ms and 2 s, an
        // owner sending a piece every 400 ms is read until the deadline cuts it off.
        const auto wait_until = std::min(deadline, now + answer_time);
        pollfd fds[2] = {{from_owner, POLLIN, 0}, {state_->change_event, POLLIN, 0}};
        int ready = ::poll(fds, 2, int(until(wait_until).count()));
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            if (std::chrono::steady_clock::now() < deadline && !any) out.end = ReceiveEnd::unanswered;
            break;
        }
        if (fds[1].revents & POLLIN) static_cast<void>(::read(state_->change_event, &drained, sizeof drained));
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        bool ended = false, failed = false;
        for (;;) {
            ssize_t n = ::read(from_owner, buffer.data(), buffer.size());
            if (n > 0) {
                any = true;
                if (out.bytes.size() + std::size_t(n) > kMaxAnswerBytes) {
                    failed = true;
                    break;
                }
                out.bytes.append(buffer.data(), std::size_t(n));
                continue;
            }
            // Zero means that no write end is open any more. An empty pipe (EAGAIN) is neither end
            // nor failure, and goes back to poll.
            if (n == 0) ended = true;
            else if (errno == EINTR) continue;
            else if (errno != EAGAIN && errno != EWOULDBLOCK) failed = true;
            break;
        }
        if (failed) break;
        if (ended) {
            // What came is what is on the clipboard only while it still is.
            if (changes == this->changes()) out.end = ReceiveEnd::done;
            break;
        }
    }
    close_fd(from_owner);
    if (out.end != ReceiveEnd::done) out.bytes.clear();
    return out;
}

// Offers the program's own content as the clipboard; the answers are made later, in on_send. The
// source it replaces is not destroyed here but in on_cancelled, when the compositor reports it.
bool DataControlSession::set_selection(std::vector<SelectionOffer> offers) {
    static const DataControlSourceEvents source_events{State::on_send, State::on_cancelled};
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        if (!state_->alive || !state_->device) return false;
        wl_proxy* source = state_->binding->create_source(state_->manager);
        if (!source) return false;
        wl_proxy_add_listener(source,
                              reinterpret_cast<void (**)(void)>(const_cast<DataControlSourceEvents*>(&source_events)),
                              state_.get());
        // The types must be offered before set_selection; the protocol does not allow more
        // afterwards.
        for (const SelectionOffer& offer : offers) state_->binding->offer_type(source, offer.target.c_str());
        // Registered before the mutex is released, so an on_send for this source finds its offers.
        state_->sources[source].offers = std::move(offers);
        state_->binding->set_selection(state_->device, source);
        if (wl_display_flush(state_->display) < 0 && errno != EAGAIN) return false;
    }
    // A round trip on a queue of its own: once it is back, the compositor has set the
    // selection, and a paste right after finds it.
    wl_event_queue* queue = wl_display_create_queue(state_->display);
    // Runs without the mutex, which the event thread needs to go on dispatching; the separate
    // queue keeps State's handlers off this thread.
    const int done = wl_display_roundtrip_queue(state_->display, queue);
    wl_event_queue_destroy(queue);
    return done >= 0;
}

}  // namespace tov::platform
