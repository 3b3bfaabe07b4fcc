/*
 * Reads and sets the clipboard through a DataControlSession that can be replaced while the program
 * runs. Calls work on a shared copy of the pointer to the session in use, so a replacement does
 * not pull it away from under them. A read takes read_mutex, fixes its session and selection in
 * start_read, and then fetches single types through ask, which applies the time bounds. Meanwhile
 * the keeper thread sleeps until a session reports its loss, connects again and puts the new
 * session in place.
 */
#include "platform/wayland/wayland_clipboard.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/capture_bounds.h"
#include "core/named_thread.h"
#include "core/os_error_text.h"
#include "core/text_from_bytes.h"
#include "platform/clipboard/clipboard_offers.h"
#include "platform/clipboard/clipboard_pictures.h"
#include "platform/clipboard/clipboard_read_bounds.h"
#include "platform/clipboard/clipboard_text.h"
#include "platform/clipboard/copied_file_list.h"
#include "platform/wayland/data_control_session.h"
#include "platform/wayland/wayland_reconnect.h"

namespace tov::platform {

struct WaylandClipboard::Impl {
    // The connection in use, replaced by a new one when the compositor closes it.
    std::mutex session_mutex;
    std::shared_ptr<DataControlSession> connected;
    bool waits_ended = false;  // under session_mutex

    // The keeper thread waits for a lost connection and connects again.
    std::mutex keeper_mutex;
    std::condition_variable keeper_wake;
    // Stays set until the keeper looks at it, so a loss reported before its thread runs, or while
    // it is connecting, is not missed.
    bool lost = false;      // under keeper_mutex
    bool stopping = false;  // under keeper_mutex
    std::thread keeper;

    // Held for a whole read: it guards the fields below, which the reads share. Writes, waits and
    // the change count do not take it, so a slow owner does not hold them up here.
    std::mutex read_mutex;
    ClipboardReadBounds bounds;
    OfferedSelection selection;
    std::shared_ptr<DataControlSession> session;  // the one of the read under way
    FileListNotes file_list_notes;

    // The keeper uses this object, so it must have ended before the members go. It is not joinable
    // when the first connection failed and no thread was started.
    ~Impl() {
        {
            std::lock_guard<std::mutex> lock(keeper_mutex);
            stopping = true;
        }
        keeper_wake.notify_all();
        if (keeper.joinable()) keeper.join();
    }

    std::shared_ptr<DataControlSession> current() {
        std::lock_guard<std::mutex> lock(session_mutex);
        return connected;
    }

    // The flag is set under keeper_mutex, so the notice cannot fall between the keeper's check of
    // it and its sleep.
    std::function<void()> lost_notice() {
        return [this] {
            {
                std::lock_guard<std::mutex> lock(keeper_mutex);
                lost = true;
            }
            keeper_wake.notify_all();
        };
    }

    // The keeper's thread. Changes go on counting from the lost connection's, and a
    // wait on it is ended, so the watcher's next wait is on the new one.
    void keep_connected() {
        std::unique_lock<std::mutex> lock(keeper_mutex);
        for (;;) {
            keeper_wake.wait(lock, [&] { return lost || stopping; });
            if (stopping) return;
            lost = false;
            // Let go while connecting, because the lost notice and the destructor need this mutex
            // too.
            lock.unlock();
            tell_connection_lost("the clipboard");
            const std::shared_ptr<DataControlSession> old = current();
            ReconnectPause pause;
            std::shared_ptr<DataControlSession> fresh;
            while (!fresh) {
                lock.lock();
                // Sleeps the pause out unless the program is stopping; the destructor then does
                // not have to wait for the rest of it.
                if (keeper_wake.wait_for(lock, pause.take(), [&] { return stopping; })) return;
                lock.unlock();
                // One past the old count: if the lost session stood at 7, the new one is given 8,
                // so a watcher that has seen 7 finds a change.
                fresh = DataControlSession::connect(old->changes() + 1, lost_notice());
            }
            {
                std::lock_guard<std::mutex> swap(session_mutex);
                connected = fresh;
                // An end_waits() that came earlier reached only the old session. The flag and the
                // pointer change under one mutex, so either this line passes the end on or
                // end_waits() already finds the new session.
                if (waits_ended) fresh->end_waits();
            }
            old->end_waits();
            tell_connection_back("the clipboard");
            lock.lock();
        }
    }

    // Every read begins here, under the read mutex.
    void start_read() {
        bounds.start_read();
        session = current();
        selection = session->selection();
    }

    bool offers(const std::string& type) const {
        return std::find(selection.types.begin(), selection.types.end(), type) != selection.types.end();
    }

    // One request to the owner, within the bounds of the read; nothing past them, and
    // once the selection has changed since the pass began.
    std::optional<std::string> ask(const std::string& type) {
        if (!selection.present) return std::nullopt;
        std::optional<std::chrono::milliseconds> total = bounds.next_request_time(selection.changes);
        // The time left is for all requests of the read together, while kOwnerAnswerTime is passed
        // on as the limit for an answer.
        if (!total) return std::nullopt;
        Received got =
            session->receive(selection.changes, type, kOwnerAnswerTime, std::chrono::steady_clock::now() + *total);
        // Only a silent owner is noted here; other failed ends give nothing and leave the flag
        // alone.
        if (got.end == ReceiveEnd::unanswered) bounds.unanswered = true;
        if (got.end != ReceiveEnd::done) return std::nullopt;
        return std::move(got.bytes);
    }

    // Needs read_mutex held and start_read() done. A type that gets no answer or holds no usable
    // path does not end the search: the second type is still tried, so this can cost two requests.
    std::vector<std::string> files_locked() {
        for (const char* type : {kUriListType, kGnomeFilesType}) {
            if (!offers(type)) continue;
            std::optional<std::string> list = ask(type);
            if (!list) continue;
            std::vector<std::string> paths = copied_file_paths(type, *list, file_list_notes);
            if (!paths.empty()) return paths;
        }
        return {};
    }

    std::optional<std::string> text_locked() {
        // A file list of local paths is taken as files, not as the text that comes with
        // it; a list of web or remote addresses is recorded as its text.
        if ((offers(kUriListType) || offers(kGnomeFilesType)) && !files_locked().empty()) return std::nullopt;
        for (const std::string& type : text_types_to_read()) {
            if (!offers(type)) continue;
            std::optional<std::string> bytes = ask(type);
            if (!bytes) continue;
            // The first type that brings bytes decides, even if they are empty. "STRING" is
            // Latin-1 by X11 convention, so the byte E9 becomes the two UTF-8 bytes C3 A9.
            return cut_at_nul(type == "STRING" ? latin1_to_utf8(*bytes) : text_from_bytes(*bytes));
        }
        return std::nullopt;
    }
};

WaylandClipboard::WaylandClipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because the unique_ptr needs the complete Impl to delete it.
WaylandClipboard::~WaylandClipboard() = default;

std::unique_ptr<WaylandClipboard> connect_wayland_clipboard() {
    auto impl = std::make_unique<WaylandClipboard::Impl>();
    impl->connected = DataControlSession::connect(0, impl->lost_notice());
    if (!impl->connected) return nullptr;
    // Moving the unique_ptr leaves the Impl where it is, so this pointer stays good for the
    // thread. The session is set before the thread starts, as the keeper takes its count from it.
    WaylandClipboard::Impl* raw = impl.get();
    impl->keeper = start_named_thread("tov-wl-keeper", [raw] { raw->keep_connected(); });
    return std::unique_ptr<WaylandClipboard>(new WaylandClipboard(std::move(impl)));
}

std::string WaylandClipboard::protocol() const { return impl_->current()->binding().manager_name; }

// Call before the reads of one pass: ask() later gives nothing if the selection's count is no
// longer the one noted here.
void WaylandClipboard::begin_reads(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->bounds.begin_pass(deadline, impl_->current()->changes());
}

bool WaylandClipboard::last_read_unanswered() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    return impl_->bounds.unanswered;
}

std::optional<std::string> WaylandClipboard::read_text() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    return impl_->text_locked();
}

std::vector<std::string> WaylandClipboard::read_files() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    return impl_->files_locked();
}

// The read mutex is already released when the picture is converted, so decoding does not block
// other reads.
std::optional<std::string> WaylandClipboard::read_image_bmp() { return picture_as_bmp(read_image_encoded()); }

bool WaylandClipboard::convert_image_to_bmp(std::string_view encoded,
                                            const std::function<bool(std::string_view)>& sink) {
    return picture_to_bmp(encoded, sink);
}

std::optional<std::string> WaylandClipboard::read_image_encoded() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    const std::vector<std::string> types = picture_types_to_ask(impl_->selection.types, known_picture_types());
    // Past the bounds of the read, or once the selection changed, this asks nothing.
    return first_usable_picture(types.size(), [&](std::size_t i) { return impl_->ask(types[i]); });
}

// The offered type alone is not enough; its value must be "secret" up to the first NUL. Thus
// "secret" with a trailing NUL counts, and "secret" with a newline does not.
bool WaylandClipboard::has_secret_hint() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    if (!impl_->offers(kSecretHintType)) return false;
    std::optional<std::string> hint = impl_->ask(kSecretHintType);
    return hint && cut_at_nul(*hint) == "secret";
}

std::optional<std::string> WaylandClipboard::content_identity() {
    // Each copy comes as a selection of its own: its place in the count tells it from
    // the next without asking its owner anything.
    OfferedSelection selection = impl_->current()->selection();
    if (!selection.present) return std::nullopt;
    // With a count of 12 this gives "selection#12".
    return "selection#" + std::to_string(selection.changes);
}

std::optional<std::uint64_t> WaylandClipboard::change_count() { return impl_->current()->changes(); }

// Can return early without a new copy, when the keeper ends the wait on a lost session; the next
// call then waits on the new one.
void WaylandClipboard::wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) {
    impl_->current()->wait(seen, limit);
}

void WaylandClipboard::end_waits() {
    std::shared_ptr<DataControlSession> session;
    {
        std::lock_guard<std::mutex> lock(impl_->session_mutex);
        impl_->waits_ended = true;
        session = impl_->connected;
    }
    // Called outside the mutex, on a copy of the pointer, so the keeper and other callers are not
    // held up.
    session->end_waits();
}

Outcome WaylandClipboard::write_text(const std::string& text) {
    if (!impl_->current()->set_selection(text_offers(text)))
        return Outcome::failure("Failed to write the clipboard: it could not be taken over");
    return Outcome::success();
}

Outcome WaylandClipboard::write_files(const std::vector<std::string>& paths) {
    if (!impl_->current()->set_selection(file_list_offers(paths))) return Outcome::failure("OpenClipboard failed");
    return Outcome::success();
}

Outcome WaylandClipboard::write_image_bmp(std::string_view bmp) {
    std::vector<SelectionOffer> offers;
    // A picture that cannot be offered returns here, before the present selection is touched.
    if (Outcome made = picture_offers(bmp, offers); !made.ok()) return made;
    if (!impl_->current()->set_selection(std::move(offers))) return Outcome::failure(os_error_text(kErrorAccessDenied));
    return Outcome::success();
}

}  // namespace tov::platform
