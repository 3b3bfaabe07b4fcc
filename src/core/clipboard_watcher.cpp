#include "core/clipboard_watcher.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>


#include "core/backups.h"
#include "core/capture_bounds.h"
#include "core/clip_kind.h"
#include "core/clipboard_write.h"
#include "core/history_file.h"
#include "core/list_edits.h"
#include "core/ports/clipboard.h"
#include "core/ports/foreground_app.h"
#include "core/state_file.h"
#include "core/text_from_bytes.h"
#include "core/unicode_text.h"
#include "core/watcher_stop.h"

namespace tov {

namespace {

constexpr auto kPassInterval = std::chrono::milliseconds(500);
// The wait for a change where the desktop announces each one. A pass at its end would
// find the count unchanged and return at once, so the bound is long: a hidden program
// is not woken for nothing. It is taken only when no skip, paste or unread content
// waits; our own write is a change and ends it, and so does a stop (end_waits).
constexpr auto kAnnouncedChangeWait = std::chrono::seconds(60);
// Reads again of content another application keeps: the first soon after a read, when
// a second copy into the same clipboard is likely, then further apart while nothing
// new is found, so that a copy left on the clipboard costs one read a minute. The first
// gap is long enough that a large offer is not fetched again at once.
constexpr auto kFirstRereadGap = std::chrono::milliseconds(2000);
constexpr auto kLastRereadGap = std::chrono::milliseconds(kAnnouncedChangeWait);

// Said once per run, under the history file's name.
void report_no_id_left(AppHandle& app) {
    if (auto path = history_path(app)) report_state_file_problem(app.run_parts().writer, *path, kNoClipIdLeft);
}

bool excluded_by(const std::string& name, const std::vector<std::string>& excluded) {
    for (const auto& entry : excluded)
        if (name.find(entry) != std::string::npos) return true;
    return false;
}

// A busy owner may answer later: the content is left to the next pass, which reads it
// again although the clipboard did not change.
PassOutcome left_to_next_pass(WatcherMemory& memory) {
    memory.examined_changes.reset();
    return PassOutcome::Unanswered;
}

bool starts_with(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

void record_backup_if_due(AppHandle& app, const std::vector<ClipItem>& copy, std::uint64_t now,
                          std::uint32_t interval_hours, std::uint64_t last_backup_at) {
    if (!automatic_backup_due(now, last_backup_at, interval_hours)) return;
    if (!write_backup_file(app, copy)) return;
    SharedState* shared = managed_state_or_null(app);
    if (!shared) return;
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->state.last_backup_at = now;
        write = take_state_write(app, kBackupConfigFile, BackupConfig{shared->state.interval_hours, now});
    }
    write_state(write);
}

}  // namespace

std::optional<std::string> app_name_from_executable_path(std::string_view path) {
    auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) return std::nullopt;
    // File names are bytes; the name is compared with names the pages offered, which
    // carry U+FFFD for bytes that are not UTF-8 (see get_running_apps).
    std::string lower = unicode_lower(text_from_bytes(name));
    constexpr std::string_view exe = ".exe";
    while (lower.size() >= exe.size() && lower.compare(lower.size() - exe.size(), exe.size(), exe) == 0)
        lower.resize(lower.size() - exe.size());
    return lower;
}

std::optional<std::string> foreground_app_name(AppHandle& app) {
    auto path = app.foreground_app().executable_path();
    if (!path) return std::nullopt;
    return app_name_from_executable_path(*path);
}

std::string PictureKeyHash::hex() const {
    static const char* digits = "0123456789abcdef";
    std::string key(16, '0');
    std::uint64_t v = h;
    for (int i = 15; i >= 0; --i, v >>= 4) key[std::size_t(i)] = digits[v & 15];
    return key;
}

std::optional<CapturedContent> read_clipboard_files_or_image(AppHandle& app) {
    auto& clipboard = app.clipboard();
    auto paths = clipboard.read_files();
    // An owner that did not answer is not asked for a picture now.
    if (paths.empty() && clipboard.last_read_unanswered()) return std::nullopt;
    if (!paths.empty()) {
        CapturedContent out;
        out.text = std::string(kFilesMarker);
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (i > 0) out.text += '\n';
            out.text += paths[i];
        }
        return out;
    }
    auto picture = clipboard.read_image_encoded();
    if (!picture || picture->size() <= 4) return std::nullopt;
    CapturedContent out;
    out.picture = std::move(*picture);
    return out;
}

std::optional<std::filesystem::path> images_dir(AppHandle& app) {
    auto folder = app_data_folder(app);
    if (!folder) return std::nullopt;
    return *folder / "images";
}

bool automatic_backup_due(std::uint64_t now, std::uint64_t last_backup_at, std::uint32_t interval_hours) {
    if (interval_hours == 0) return false;
    return now - last_backup_at >= std::uint64_t(interval_hours) * 3600u;
}

namespace {

// A picture is turned into its stored file off the pass; its entry takes the id it
// would have had now, so that copies recorded meanwhile stay newer.
PassOutcome take_picture(AppHandle& app, WatcherMemory& memory, std::string picture, std::uint64_t write_count) {
    if (!memory.pictures) memory.pictures = std::make_shared<PictureCapture>(app);
    PictureCapture& pictures = *memory.pictures;
    if (auto key = converted_picture_key(pictures, picture)) {
        RecordRules rules;
        rules.write_count = write_count;
        PassOutcome outcome = record_capture(app, memory.on_recopy, std::string(kImageMarker) + *key, rules);
        if (outcome == PassOutcome::Stale) memory.examined_changes.reset();
        return outcome;
    }
    if (picture_pending(pictures, picture)) return PassOutcome::Converting;
    PictureJob job;
    {
        SharedState* shared = managed_state_or_null(app);
        std::lock_guard<std::mutex> lock(shared->mutex);
        AppState& s = shared->state;
        if (s.clipboard_write_count != write_count) {
            memory.examined_changes.reset();
            return PassOutcome::Stale;
        }
        std::optional<std::uint64_t> id = take_clip_id(s);
        if (!id) {
            report_no_id_left(app);
            return PassOutcome::NoIdLeft;
        }
        job.reserved_id = *id;
        job.last_text_before = s.last_text;
    }
    job.encoded = std::move(picture);
    job.on_recopy = memory.on_recopy;
    if (!queue_picture(pictures, std::move(job))) return PassOutcome::Empty;
    return PassOutcome::Converting;
}

}  // namespace

namespace {

bool reread_due(const WatcherMemory& memory) {
    return memory.reread_at && std::chrono::steady_clock::now() >= *memory.reread_at;
}

// After a pass that looked at the content: when another application holds the
// clipboard, the next read again; the gap starts over after a change or a new entry
// and doubles otherwise.
void plan_reread(AppHandle& app, WatcherMemory& memory, PassOutcome outcome) {
    switch (outcome) {
        case PassOutcome::Pasting:
        case PassOutcome::Idle:
        case PassOutcome::Skipped:
        case PassOutcome::Stale:
        case PassOutcome::Unanswered: return;  // no read, or the next pass reads anyway
        default: break;
    }
    if (!memory.pass_changes || !app.clipboard().held_by_other_application()) {
        memory.reread_at.reset();
        return;
    }
    const bool fresh = memory.reread_changes != memory.pass_changes || outcome == PassOutcome::Added ||
                       outcome == PassOutcome::Recopied;
    memory.reread_gap = fresh ? kFirstRereadGap : std::min(memory.reread_gap * 2, kLastRereadGap);
    memory.reread_changes = memory.pass_changes;
    memory.reread_at = std::chrono::steady_clock::now() + memory.reread_gap;
}

PassOutcome watch_pass(AppHandle& app, WatcherMemory& memory, bool reread) {
    SharedState* shared = managed_state_or_null(app);
    if (!shared) return PassOutcome::Empty;
    auto& clipboard = app.clipboard();
    const std::optional<std::uint64_t> changes = clipboard.change_count();
    memory.pass_changes = changes;
    clipboard.begin_reads(std::chrono::steady_clock::now() + kMaxPassReadTime);
    if (app.run_parts().pastes->sending.load() != 0) return PassOutcome::Pasting;

    // Nothing new since the content was last looked at: the pass would come to the same
    // end, so it asks no one anything (a skip still has to be taken), unless a read
    // again is due.
    if (changes && changes == memory.examined_changes && !reread) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!shared->state.skip_next_capture) return PassOutcome::Idle;
    }

    std::optional<std::string> name = foreground_app_name(app);
    std::vector<std::string> excluded;
    bool excluded_unknown = false;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (name) excluded = shared->state.excluded_apps;
        excluded_unknown = !shared->state.excluded_apps_unreadable.empty();
    }
    // While the excluded list could not be read, any application may be one the user
    // excluded: nothing is recorded.
    if (excluded_unknown || (name && excluded_by(*name, excluded))) {
        // Remember what is on the clipboard now, so that switching to another
        // application does not record what was copied here.
        memory.withheld_content = clipboard.content_identity();
        memory.withheld_unanswered = clipboard.last_read_unanswered();
        memory.withheld_changes = changes;
        // An owner that did not answer is asked again while the focus stays.
        memory.examined_changes = memory.withheld_unanswered ? std::nullopt : changes;
        return PassOutcome::Excluded;
    }

    std::uint64_t write_count = 0;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (shared->state.skip_next_capture) {
            shared->state.skip_next_capture = false;
            return PassOutcome::Skipped;
        }
        write_count = shared->state.clipboard_write_count;
    }
    // A read again of a copy that was a picture: the picture is not fetched again.
    const bool picture_read_before = reread && memory.read_picture && changes == memory.examined_changes;
    memory.examined_changes = changes;
    memory.read_picture = false;

    if (memory.withheld_content) {
        auto identity = clipboard.content_identity();
        if (clipboard.last_read_unanswered()) return left_to_next_pass(memory);
        if (memory.withheld_unanswered && changes == memory.withheld_changes) memory.withheld_content = identity;
        memory.withheld_unanswered = false;
        if (identity == memory.withheld_content) return PassOutcome::Withheld;
        memory.withheld_content.reset();
    }
    const bool secret = clipboard.has_secret_hint();
    if (clipboard.last_read_unanswered()) return left_to_next_pass(memory);
    if (secret) {
        memory.withheld_content = clipboard.content_identity();
        return PassOutcome::Secret;
    }

    CapturedContent captured;
    if (auto text = clipboard.read_text(); text && !text->empty()) {
        captured.text = std::move(*text);
    } else if (clipboard.last_read_unanswered()) {
        return left_to_next_pass(memory);
    } else if (picture_read_before) {
        memory.read_picture = true;
        return PassOutcome::Unchanged;
    } else if (auto other = read_clipboard_files_or_image(app)) {
        captured = std::move(*other);
    } else {
        return clipboard.last_read_unanswered() ? left_to_next_pass(memory) : PassOutcome::Empty;
    }
    if (captured.picture) {
        memory.read_picture = true;
        return take_picture(app, memory, std::move(*captured.picture), write_count);
    }

    RecordRules rules;
    rules.write_count = write_count;
    PassOutcome outcome = record_capture(app, memory.on_recopy, std::move(captured.text), rules);
    // A write of the program since the skip test: what was read is not trusted.
    if (outcome == PassOutcome::Stale) memory.examined_changes.reset();
    return outcome;
}

}  // namespace

PassOutcome clipboard_watch_pass(AppHandle& app, WatcherMemory& memory) {
    PassOutcome outcome = watch_pass(app, memory, reread_due(memory));
    plan_reread(app, memory, outcome);
    return outcome;
}

PassOutcome record_capture(AppHandle& app, const RecopyHook& on_recopy, std::string text, const RecordRules& rules) {
    SharedState* shared = managed_state_or_null(app);
    if (!shared) return PassOutcome::Empty;
    StateWrite write;
    History::Copy edited;
    std::uint64_t now = 0, last_backup_at = 0;
    std::uint32_t interval_hours = 0;
    bool recopied = false;
    std::function<void()> after_recopy;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        AppState& s = shared->state;
        // A write of the program since the skip test: what was read may be the old
        // content, which the user did not copy again.
        if (rules.write_count && s.clipboard_write_count != *rules.write_count) return PassOutcome::Stale;
        if (text == s.last_text) return PassOutcome::Unchanged;
        // A picture entry is a short key; a file list costs the history what a text of
        // its length does, so it is held to the same bound (marker and line breaks
        // counted), whatever the number of paths.
        if (!starts_with(text, kImageMarker) && count_chars(text) > kMaxCapturedChars) return PassOutcome::TooLong;

        // An entry whose id was taken when its content was read goes where that id
        // belongs, so that copies recorded meanwhile stay newer.
        const std::optional<std::uint64_t> taken = rules.reserved_id ? rules.reserved_id : take_clip_id(s);
        if (!taken) {
            report_no_id_left(app);
            return PassOutcome::NoIdLeft;
        }
        const std::uint64_t id = *taken;
        edited = s.history.edit([&](History::Entries& items) {
            auto place = [&]() {
                auto at = items.end();
                while (at != items.begin() && std::prev(at)->id > id) --at;
                return at;
            };
            auto found = std::find_if(items.begin(), items.end(), [&](const ClipItem& c) { return c.text == text; });
            if (found != items.end()) {
                ClipItem item = std::move(*found);
                items.erase(found);
                const std::uint64_t old_id = item.id;
                item.id = id;
                if (on_recopy) after_recopy = on_recopy(s, old_id, item.id);
                item.created_at = unix_now_secs(app.run_parts().clock);
                items.insert(place(), std::move(item));
                recopied = true;
            } else {
                ClipItem item;
                item.id = id;
                item.text = text;
                item.created_at = unix_now_secs(app.run_parts().clock);
                items.insert(place(), std::move(item));
                trim_history(items, s.max_history, TrimRule::SmallestIds);
            }
        });
        // A later copy, or a write of the program, keeps its place as the last text.
        if (!rules.last_text_before || s.last_text == *rules.last_text_before) s.last_text = std::move(text);
        write = take_state_write(app, kHistoryFile, edited);
        now = unix_now_secs(app.run_parts().clock);
        interval_hours = s.interval_hours;
        last_backup_at = s.last_backup_at;
    }
    write_state(write);
    if (after_recopy) after_recopy();
    app.emit_event("clip-updated", nullptr);
    if (recopied) return PassOutcome::Recopied;
    record_backup_if_due(app, *edited, now, interval_hours, last_backup_at);
    return PassOutcome::Added;
}

namespace {

// True when a pass before the next change would come to the last one's end: that one
// looked at what is on the clipboard now, left nothing to the next pass, and no skip or
// paste waits.
bool nothing_before_next_change(AppHandle& app, const WatcherMemory& memory) {
    if (!memory.pass_changes || memory.examined_changes != memory.pass_changes) return false;
    if (app.run_parts().pastes->sending.load() != 0) return false;
    SharedState* shared = managed_state_or_null(app);
    if (!shared) return false;
    std::lock_guard<std::mutex> lock(shared->mutex);
    return !shared->state.skip_next_capture;
}

}  // namespace

void wait_for_next_pass(AppHandle& app, WatcherMemory& memory) {
    // A change since the last pass began ends the wait at once; the wait is bounded, so
    // the loop sees anything that should end it within one interval. Where the desktop
    // announces every change and nothing else can come of a pass, only a change (or the
    // stop, which ends the wait) wakes the watcher.
    auto& clipboard = app.clipboard();
    const bool idle = clipboard.announces_every_change() && nothing_before_next_change(app, memory);
    std::chrono::milliseconds limit = idle ? kAnnouncedChangeWait : kPassInterval;
    if (idle && memory.reread_at) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*memory.reread_at - std::chrono::steady_clock::now());
        limit = std::clamp(left, std::chrono::milliseconds(0), limit);
    }
    clipboard.wait_for_change(memory.pass_changes, limit);
}

void watch_clipboard(AppHandle& app, WatcherStop& stop, WatcherMemory memory) {
    note_watcher_running(stop, true);
    for (;;) {
        wait_for_next_pass(app, memory);
        // A stop asked for during the wait ends the watcher before another pass.
        if (watcher_stop_requested(stop)) break;
        clipboard_watch_pass(app, memory);
    }
    note_watcher_running(stop, false);
}

}  // namespace tov
