// The clipboard watcher: at once when the clipboard gets a new owner, every 500 ms
// where the desktop does not announce every change, and again at growing gaps while
// another application keeps the clipboard, it turns the clipboard's content into a
// history text (plain text, a file list or a picture marker) and records it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/picture_capture.h"

namespace tov {

// A plain text or a file list longer than this (in characters) is not recorded.
inline constexpr std::size_t kMaxCapturedChars = 100000;

// What the watcher remembers from one pass to the next.
struct WatcherMemory {
    // The clipboard content that was on the clipboard while an excluded application
    // had the focus or that a password manager marked as secret; it is never recorded,
    // also not after the focus moved on.
    std::optional<std::string> withheld_content;
    // Its owner did not answer when it was withheld: the first identity it gives for
    // the same change of the clipboard takes the place of the one taken then.
    bool withheld_unanswered = false;
    std::optional<std::uint64_t> withheld_changes;
    // Called under the state lock when an entry is recorded again under a new id (the
    // MCP server keeps a hidden entry hidden); what it returns runs after the lock is
    // released.
    RecopyHook on_recopy;
    // Copied pictures being turned into their stored files; made with the first one.
    std::shared_ptr<PictureCapture> pictures;
    // The clipboard's change count at the start of the last pass, and at the start of
    // the last pass that looked at the content: content that has not changed since is
    // not read, decoded or compared again. Nothing: not yet, or the platform cannot tell.
    std::optional<std::uint64_t> pass_changes;
    std::optional<std::uint64_t> examined_changes;
    // While another application keeps the clipboard it may change the content without
    // a new owner (Tk copies again into the clipboard it holds), so the content is read
    // again at `reread_at` though the count did not move; the gap grows from 2 s to 60 s
    // while such reads find nothing new. `reread_changes` is the count the gap belongs
    // to; `read_picture`: the last read found a picture, which a read again leaves be.
    std::optional<std::chrono::steady_clock::time_point> reread_at;
    std::chrono::milliseconds reread_gap{0};
    std::optional<std::uint64_t> reread_changes;
    bool read_picture = false;
};

enum class PassOutcome {
    Pasting,      // a paste thread is sending its keystroke
    Idle,         // the clipboard has not changed since the content was last looked at
    Excluded,     // the foreground application is excluded
    Skipped,      // the program wrote the clipboard itself
    Secret,       // a password manager marked the copy as secret
    Withheld,     // the content was seen while excluded or secret
    Empty,        // nothing to capture
    Stale,        // the program wrote the clipboard while the pass read it
    Unanswered,   // the owner gave no answer in time: the next pass asks again
    Converting,   // a picture is being turned into its stored file, recorded when done
    Unchanged,    // equal to the last text
    TooLong,      // plain text or a file list over 100000 characters
    NoIdLeft,     // every id a history may hold has been given
    Recopied,     // an existing entry moved to the newest place
    Added,        // a new entry
};

// One pass without the sleep before it.
PassOutcome clipboard_watch_pass(AppHandle& app, WatcherMemory& memory);

// The wait before a pass: 500 ms, or where the desktop announces every change and
// nothing waits for a pass, until the next read again (60 s at most); cut short when
// the clipboard changes.
void wait_for_next_pass(AppHandle& app, WatcherMemory& memory);

// The body of the watcher thread: a wait and a pass until a stop is asked for
// (request_watcher_stop of the given stop, which outlives the thread).
struct WatcherStop;
void watch_clipboard(AppHandle& app, WatcherStop& stop, WatcherMemory memory = {});

// Lower-case file name of the focused window's executable, every trailing ".exe"
// removed; nothing when it cannot be found.
std::optional<std::string> foreground_app_name(AppHandle& app);
std::optional<std::string> app_name_from_executable_path(std::string_view path);

struct CapturedContent {
    std::string text;
    std::optional<std::string> picture;  // a picture as its owner gave it, not yet converted
};

// A file list or a picture on the clipboard; nothing when it holds neither.
std::optional<CapturedContent> read_clipboard_files_or_image(AppHandle& app);

// How a captured text is recorded.
struct RecordRules {
    // Stale unless the count of the program's own writes is still this.
    std::optional<std::uint64_t> write_count;
    // The id taken when the content was read: the entry goes where that id belongs.
    std::optional<std::uint64_t> reserved_id;
    // The last text becomes the captured one only if it is still this.
    std::optional<std::string> last_text_before;
};

// Records a captured text: moved to the newest place when the history holds it, else
// added and the history trimmed; then saved, announced and backed up when due.
PassOutcome record_capture(AppHandle& app, const RecopyHook& on_recopy, std::string text, const RecordRules& rules);

// The key of a picture: h = h * 31 + byte over every byte of the BMP file, taken piece
// by piece, as 16 lower-case hexadecimal digits.
struct PictureKeyHash {
    std::uint64_t h = 0;
    void add(std::string_view bytes) {
        for (char c : bytes) h = h * 31 + static_cast<unsigned char>(c);
    }
    std::string hex() const;
};

std::optional<std::filesystem::path> images_dir(AppHandle& app);

// Whether an automatic backup is due (unsigned arithmetic: a last backup later than
// now counts as due; the interval is widened before it is multiplied).
bool automatic_backup_due(std::uint64_t now, std::uint64_t last_backup_at, std::uint32_t interval_hours);

}  // namespace tov
