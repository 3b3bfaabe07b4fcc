#include "platform/x11/x11_clipboard.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/capture_bounds.h"
#include "core/os_error_text.h"
#include "core/text_from_bytes.h"
#include "platform/clipboard/clipboard_offers.h"
#include "platform/clipboard/clipboard_pictures.h"
#include "platform/clipboard/clipboard_read_bounds.h"
#include "platform/clipboard/clipboard_text.h"
#include "platform/clipboard/copied_file_list.h"
#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_selection_server.h"
#include "platform/x11/x11_selection_watch.h"

namespace tov::platform {

struct X11Clipboard::Impl {
    std::mutex read_mutex;
    X11SelectionReader reader;
    X11SelectionServer server;
    X11SelectionWatch watch;

    ClipboardReadBounds bounds;

    // Every read begins here, under the read mutex.
    void start_read() { bounds.start_read(); }

    // One request to the owner, within the bounds of the read; nothing past them, and
    // once the clipboard has changed (what is asked for is no longer on it).
    std::optional<SelectionData> ask(Atom target) {
        std::optional<std::chrono::milliseconds> total = bounds.next_request_time(watch.changes());
        if (!total) return std::nullopt;
        auto out = reader.convert(target, kOwnerAnswerTime, *total);
        if (!out && reader.last_unanswered()) bounds.unanswered = true;
        return out;
    }

    // The owner's TARGETS as last answered: asked once a watcher pass, and of an owner
    // that answers late, once until the clipboard changes (each request costs it
    // seconds).
    struct TargetsAnswer {
        std::vector<Atom> targets;
        std::uint64_t changes = 0;
        std::uint64_t pass = 0;
    };
    std::optional<TargetsAnswer> targets_answer;
    std::uint64_t pass_serial = 0;

    // The TARGETS the owner offers; nothing when it does not answer TARGETS.
    std::optional<std::vector<Atom>> targets() {
        const std::optional<std::uint64_t> changes = watch.changes();
        if (targets_answer && changes && targets_answer->changes == *changes && bounds.read_deadline &&
            (targets_answer->pass == pass_serial || reader.slow_owner()))
            return targets_answer->targets;
        targets_answer.reset();
        auto answer = ask(reader.atom("TARGETS"));
        if (!answer || answer->format != 32) return std::nullopt;
        std::vector<Atom> out;
        out.reserve(answer->items.size());
        for (unsigned long v : answer->items) out.push_back(static_cast<Atom>(v));
        if (changes && bounds.read_deadline) targets_answer = TargetsAnswer{out, *changes, pass_serial};
        return out;
    }

    // The picture types to ask for, as atoms: names are asked of the first few hundred
    // types only and the known ones are found by their atoms, so that a list of a
    // million types costs no million requests.
    std::vector<Atom> picture_targets(const std::vector<Atom>& targets) {
        const auto& known = known_picture_types();
        std::unordered_map<Atom, std::string> known_atoms;
        for (const auto& type : known) known_atoms.emplace(reader.atom(type.c_str()), type);
        const std::size_t head = std::min(targets.size(), kMaxTargetsConsidered);
        std::vector<Atom> looked(targets.begin(), targets.begin() + long(head));
        std::vector<std::string> offered = reader.atom_names(looked);
        std::unordered_map<std::string, Atom> by_name;
        for (std::size_t i = 0; i < head; ++i) by_name.emplace(offered[i], looked[i]);
        for (std::size_t i = head; i < targets.size(); ++i) {
            auto found = known_atoms.find(targets[i]);
            if (found != known_atoms.end() && by_name.emplace(found->second, targets[i]).second)
                offered.push_back(found->second);
        }
        std::vector<Atom> out;
        for (const auto& type : picture_types_to_ask(offered, known)) out.push_back(by_name.at(type));
        return out;
    }

    bool offers(const std::vector<Atom>& targets, const char* name) {
        Atom a = reader.atom(name);
        return std::find(targets.begin(), targets.end(), a) != targets.end();
    }

    bool offers_files(const std::optional<std::vector<Atom>>& targets) {
        return targets && (offers(*targets, kUriListType) || offers(*targets, kGnomeFilesType));
    }

    FileListNotes file_list_notes;

    std::vector<std::string> files_locked(const std::vector<Atom>& targets) {
        if (offers(targets, kUriListType)) {
            auto data = ask(reader.atom(kUriListType));
            if (data && data->format == 8) {
                auto paths = copied_file_paths(kUriListType, data->bytes, file_list_notes);
                if (!paths.empty()) return paths;
            }
        }
        if (offers(targets, kGnomeFilesType)) {
            auto data = ask(reader.atom(kGnomeFilesType));
            if (data && data->format == 8) return copied_file_paths(kGnomeFilesType, data->bytes, file_list_notes);
        }
        return {};
    }

    std::optional<std::string> text_locked(const std::optional<std::vector<Atom>>& targets) {
        // A file list of local paths is taken as files, not as the text that comes with
        // it; a list of web or remote addresses is recorded as its text.
        if (offers_files(targets) && !files_locked(*targets).empty()) return std::nullopt;
        for (const std::string& type : text_types_to_read()) {
            const char* name = type.c_str();
            if (targets && !offers(*targets, name)) continue;
            // An owner that does not answer TARGETS is asked for the common text types.
            if (!targets && std::strcmp(name, "UTF8_STRING") != 0 && std::strcmp(name, "STRING") != 0) continue;
            auto data = ask(reader.atom(name));
            if (!data || data->format != 8) continue;
            std::string text = data->type == XA_STRING ? latin1_to_utf8(data->bytes) : text_from_bytes(data->bytes);
            return cut_at_nul(std::move(text));
        }
        return std::nullopt;
    }
};

X11Clipboard::X11Clipboard() : impl_(std::make_unique<Impl>()) {}
X11Clipboard::~X11Clipboard() = default;

void X11Clipboard::begin_reads(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->bounds.begin_pass(deadline, impl_->watch.changes());
    ++impl_->pass_serial;
}

bool X11Clipboard::last_read_unanswered() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    return impl_->bounds.unanswered;
}

bool X11Clipboard::held_by_other_application() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    auto& r = impl_->reader;
    if (!r.open()) return false;
    const Window owner = r.owner();
    return owner != None && owner != impl_->server.window();
}

bool X11Clipboard::held_by_x11_application() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    auto& r = impl_->reader;
    if (!r.open()) return false;
    const Window owner = r.owner();
    return owner != None && owner != impl_->server.window() && !r.owner_is_window_managers();
}

std::optional<std::string> X11Clipboard::read_text() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    if (!impl_->reader.open() || impl_->reader.owner() == None) return std::nullopt;
    auto targets = impl_->targets();
    // An owner that left TARGETS unanswered is not asked for anything else now.
    if (impl_->bounds.unanswered) return std::nullopt;
    return impl_->text_locked(targets);
}

std::vector<std::string> X11Clipboard::read_files() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    auto& r = impl_->reader;
    if (!r.open() || r.owner() == None) return {};
    auto targets = impl_->targets();
    if (!targets) return {};
    return impl_->files_locked(*targets);
}

std::optional<std::string> X11Clipboard::read_image_bmp() { return picture_as_bmp(read_image_encoded()); }

bool X11Clipboard::convert_image_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink) {
    return picture_to_bmp(encoded, sink);
}

std::optional<std::string> X11Clipboard::read_image_encoded() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    auto& r = impl_->reader;
    if (!r.open() || r.owner() == None) return std::nullopt;
    auto targets = impl_->targets();
    if (!targets) return std::nullopt;
    const std::vector<Atom> types = impl_->picture_targets(*targets);
    // Past the bounds of the read, or once the clipboard changed, this asks nothing.
    return first_usable_picture(types.size(), [&](std::size_t i) -> std::optional<std::string> {
        auto data = impl_->ask(types[i]);
        if (!data || data->format != 8) return std::nullopt;
        return std::move(data->bytes);
    });
}

bool X11Clipboard::has_secret_hint() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    auto& r = impl_->reader;
    if (!r.open() || r.owner() == None) return false;
    auto targets = impl_->targets();
    if (!targets || !impl_->offers(*targets, kSecretHintType)) return false;
    auto data = impl_->ask(r.atom(kSecretHintType));
    return data && data->format == 8 && cut_at_nul(data->bytes) == "secret";
}

std::optional<std::uint64_t> X11Clipboard::change_count() { return impl_->watch.changes(); }

void X11Clipboard::wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) {
    impl_->watch.wait(seen, limit);
}

bool X11Clipboard::announces_every_change() { return impl_->watch.changes().has_value(); }

void X11Clipboard::end_waits() { impl_->watch.end_waits(); }

std::optional<std::string> X11Clipboard::content_identity() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    auto& r = impl_->reader;
    if (!r.open()) return std::nullopt;
    Window owner = r.owner();
    if (owner == None) return std::nullopt;
    std::string id = std::to_string(owner);
    // The owner's time of taking the clipboard tells two copies of one application
    // apart; owners that do not give it are told apart by their text.
    auto stamp = impl_->ask(r.atom("TIMESTAMP"));
    if (stamp && stamp->format == 32 && !stamp->items.empty() && stamp->items[0] != 0) {
        id += '@';
        id += std::to_string(stamp->items[0]);
    } else {
        std::uint64_t h = 0;
        for (char c : impl_->text_locked(impl_->targets()).value_or(std::string()))
            h = h * 31 + static_cast<unsigned char>(c);
        id += '#';
        id += std::to_string(h);
    }
    return id;
}

Outcome X11Clipboard::write_text(const std::string& text) {
    if (!impl_->server.own(text_offers(text)))
        return Outcome::failure("Failed to write the clipboard: it could not be taken over");
    return Outcome::success();
}

Outcome X11Clipboard::write_files(const std::vector<std::string>& paths) {
    if (!impl_->server.own(file_list_offers(paths))) return Outcome::failure("OpenClipboard failed");
    return Outcome::success();
}

Outcome X11Clipboard::write_image_bmp(std::string_view bmp) {
    std::vector<SelectionOffer> offers;
    if (Outcome made = picture_offers(bmp, offers); !made.ok()) return made;
    if (!impl_->server.own(std::move(offers))) return Outcome::failure(os_error_text(kErrorAccessDenied));
    return Outcome::success();
}

unsigned long X11Clipboard::serving_window() { return impl_->server.window(); }

bool X11Clipboard::take_clipboard_manager() { return impl_->server.take_manager_selection(); }

}  // namespace tov::platform
