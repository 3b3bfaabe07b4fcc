/*
 * Puts history texts on the system clipboard and sends the paste keystroke, while keeping the
 * watcher from recording the program's own writes. A write first leaves a mark in the shared state
 * under the lock, then touches the clipboard with the lock released, and takes the mark back if
 * the write failed. A paste goes the same way, then hides the window and leaves the keystroke to a
 * detached thread, whose count in PasteKeystrokes makes watcher passes return early.
 */
#include "core/clipboard_write.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bmp_image.h"
#include "core/clip_kind.h"
#include "core/clipboard_watcher.h"
#include "core/named_thread.h"
#include "core/os_error_text.h"
#include "core/ports/clipboard.h"
#include "core/ports/key_sender.h"
#include "core/state_file.h"
#include "core/window_labels.h"

namespace tov {

namespace {

// Accepts the form PictureKeyHash::hex produces, 16 lower-case hexadecimal digits, so a key can
// hold no slash or dot.
bool is_picture_key(std::string_view key) {
    if (key.size() != 16) return false;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::vector<std::string> file_list_paths(std::string_view rest) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    // Empty lines are dropped: "/a\n\n/b" gives "/a" and "/b". The last piece sets start to size +
    // 1, which ends the loop.
    while (start <= rest.size()) {
        std::size_t end = rest.find('\n', start);
        if (end == std::string_view::npos) end = rest.size();
        if (end > start) paths.emplace_back(rest.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

// Takes its part of the count back however the thread leaves its keystroke.
struct PastingGuard {
    // A count rather than a flag: when two pastes overlap, the first to finish takes 2 down to 1
    // and the watcher still holds off.
    explicit PastingGuard(PasteKeystrokes& pastes) : pastes_(pastes) { pastes_.sending.fetch_add(1); }
    ~PastingGuard() { pastes_.sending.fetch_sub(1); }
    PastingGuard(const PastingGuard&) = delete;
    PastingGuard& operator=(const PastingGuard&) = delete;

private:
    PasteKeystrokes& pastes_;
};

}  // namespace

Outcome write_clip_to_clipboard(AppHandle& app, const std::string& text) {
    std::string_view view = text;
    // Both markers are 8 bytes long, line break included, so the same offset separates either one
    // from its content.
    if (view.size() >= 8 && view.substr(0, 8) == kImageMarker) {
        std::string_view key = view.substr(8);
        std::optional<std::string> bytes;
        // The text may come from an MCP client: only a key of the form the watcher
        // writes is ever joined to a path.
        if (is_picture_key(key))
            if (auto dir = images_dir(app)) bytes = read_file(*dir / (std::string(key) + ".bin"));
        if (bytes) {
            if (!bmp_sizes_consistent(*bytes)) return Outcome::failure(os_error_text(kErrorIncorrectSize));
            return app.clipboard().write_image_bmp(*bytes);
        }
    } else if (view.size() >= 8 && view.substr(0, 8) == kFilesMarker) {
        auto paths = file_list_paths(view.substr(8));
        if (!paths.empty()) return app.clipboard().write_files(paths);
    }
    return app.clipboard().write_text(text);
}

OwnWriteMark mark_own_clipboard_write(AppState& state, const std::string& text) {
    OwnWriteMark mark;
    mark.skip_before = state.skip_next_capture;
    mark.last_text_before = state.last_text;
    state.skip_next_capture = true;
    state.last_text = text;
    // The count is not taken back after a failure; a pass that read it before this point gets
    // Stale from record_capture.
    mark.write_count = ++state.clipboard_write_count;
    return mark;
}

void unmark_failed_clipboard_write(AppState& state, const OwnWriteMark& mark, const std::string& text) {
    // A different count means a later write was marked, a different last text that a copy was
    // recorded; either now owns these fields.
    if (state.clipboard_write_count != mark.write_count || state.last_text != text) return;
    state.last_text = mark.last_text_before;
    // A pass that took the skip meanwhile read nothing; the flag stays as it found it.
    if (state.skip_next_capture) state.skip_next_capture = mark.skip_before;
}

namespace {

// Call without the state lock: the failure path locks the mutex, which is not recursive.
Outcome write_marked(AppHandle& app, SharedState& shared, const std::string& text, const OwnWriteMark& mark) {
    Outcome written = write_clip_to_clipboard(app, text);
    if (written.failed()) {
        std::lock_guard<std::mutex> lock(shared.mutex);
        unmark_failed_clipboard_write(shared.state, mark, text);
    }
    return written;
}

}  // namespace

Outcome write_to_clipboard(AppHandle& app, SharedState& shared, const std::string& text) {
    OwnWriteMark mark;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        mark = mark_own_clipboard_write(shared.state, text);
    }
    return write_marked(app, shared, text, mark);
}

Outcome paste_text(AppHandle& app, SharedState& shared, const std::string& text) {
    OwnWriteMark mark;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        mark = mark_own_clipboard_write(shared.state, text);
        ++shared.state.paste_count;
    }
    if (Outcome done = write_marked(app, shared, text, mark); done.failed()) return done;
    app.hide_window(kMainWindow);
    // The detached thread keeps this pointer, so the key sender must outlive it.
    ports::KeySender* keys = &app.key_sender();
    try {
        start_named_thread("tov-paste", [keys, pastes = app.run_parts().pastes] { run_paste_keystrokes(*keys, *pastes); })
            .detach();
    } catch (const std::system_error&) {
        // The text is already on the clipboard here, so its mark stays.
        return Outcome::failure("Paste failed: the keystroke could not be sent");
    }
    return Outcome::success();
}

Outcome paste_item(AppHandle& app, SharedState& shared, const std::string& text) {
    return paste_text(app, shared, text);
}

void run_paste_keystrokes(ports::KeySender& keys, PasteKeystrokes& pastes) {
    // This wait lies outside the guard, so watcher passes still run during it and may take the
    // skip flag.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    {
        PastingGuard sending(pastes);
        keys.send_paste_keystroke();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace tov
