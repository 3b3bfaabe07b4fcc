#include "core/clipboard_watcher.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

#include <pthread.h>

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
    SharedState* shared = lock_app_state(app);
    if (!shared) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    shared->state.last_backup_at = now;
    save_backup_config(app, shared->state.interval_hours, now);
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

std::string picture_key(std::string_view bmp) {
    std::uint64_t h = 0;
    for (char c : bmp) h = h * 31 + static_cast<unsigned char>(c);
    static const char* hex = "0123456789abcdef";
    std::string key(16, '0');
    for (int i = 15; i >= 0; --i, h >>= 4) key[std::size_t(i)] = hex[h & 15];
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
    auto bmp = clipboard.read_image_bmp();
    if (!bmp || bmp->size() <= 4) return std::nullopt;
    CapturedContent out;
    out.text = std::string(kImageMarker) + picture_key(*bmp);
    out.image_bytes = std::move(*bmp);
    return out;
}

std::optional<std::filesystem::path> images_dir(AppHandle& app) {
    auto folder = app_data_folder(app);
    if (!folder) return std::nullopt;
    return *folder / "images";
}

void save_image_file(AppHandle& app, std::string_view key, std::string_view bytes) {
    auto dir = images_dir(app);
    if (!dir) return;
    auto path = *dir / (std::string(key) + ".bin");
    // A picture that stays on the clipboard is not written again at every pass.
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (!ec && size == bytes.size()) {
        auto stored = read_file(path);
        if (stored && *stored == bytes) return;
    }
    write_state_file(path, bytes);
}

bool automatic_backup_due(std::uint64_t now, std::uint64_t last_backup_at, std::uint32_t interval_hours) {
    if (interval_hours == 0) return false;
    return now - last_backup_at >= std::uint64_t(interval_hours) * 3600u;
}

PassOutcome clipboard_watch_pass(AppHandle& app, WatcherMemory& memory) {
    SharedState* shared = lock_app_state(app);
    if (!shared) return PassOutcome::Empty;
    auto& clipboard = app.clipboard();
    const std::optional<std::uint64_t> changes = clipboard.change_count();
    memory.pass_changes = changes;
    clipboard.begin_reads(std::chrono::steady_clock::now() + kMaxPassReadTime);
    if (pasting_flag.load() != 0) return PassOutcome::Pasting;

    // Nothing new since the content was last looked at: the pass would come to the same
    // end, so it asks no one anything (a skip still has to be taken).
    if (changes && changes == memory.examined_changes) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!shared->state.skip_next_capture) return PassOutcome::Idle;
    }

    if (auto name = foreground_app_name(app)) {
        std::vector<std::string> excluded;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            excluded = shared->state.excluded_apps;
        }
        if (excluded_by(*name, excluded)) {
            // Remember what is on the clipboard now, so that switching to another
            // application does not record what was copied here.
            memory.withheld_content = clipboard.content_identity();
            memory.withheld_unanswered = clipboard.last_read_unanswered();
            memory.withheld_changes = changes;
            // An owner that did not answer is asked again while the focus stays.
            memory.examined_changes = memory.withheld_unanswered ? std::nullopt : changes;
            return PassOutcome::Excluded;
        }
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
    memory.examined_changes = changes;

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
    } else if (auto other = read_clipboard_files_or_image(app)) {
        captured = std::move(*other);
    } else {
        return clipboard.last_read_unanswered() ? left_to_next_pass(memory) : PassOutcome::Empty;
    }
    if (captured.image_bytes && starts_with(captured.text, kImageMarker))
        save_image_file(app, std::string_view(captured.text).substr(kImageMarker.size(), 16), *captured.image_bytes);

    HistorySave save;
    std::uint64_t now = 0, last_backup_at = 0;
    std::uint32_t interval_hours = 0;
    bool recopied = false;
    std::function<void()> after_recopy;
    {
        std::lock_guard<std::mutex> lock(shared->mutex);
        AppState& s = shared->state;
        // A write of the program since the skip test: what was read may be the old
        // content, which the user did not copy again.
        if (s.clipboard_write_count != write_count) {
            memory.examined_changes.reset();
            return PassOutcome::Stale;
        }
        if (captured.text == s.last_text) return PassOutcome::Unchanged;
        bool marked = captured.text.size() >= 8 &&
                      (starts_with(captured.text, kImageMarker) || starts_with(captured.text, kFilesMarker));
        if (!marked && count_chars(captured.text) > kMaxCapturedChars) return PassOutcome::TooLong;

        auto& items = s.history_items;
        auto found = std::find_if(items.begin(), items.end(), [&](const ClipItem& c) { return c.text == captured.text; });
        if (found != items.end()) {
            ClipItem item = std::move(*found);
            items.erase(found);
            const std::uint64_t old_id = item.id;
            item.id = s.next_id++;
            if (memory.on_recopy) after_recopy = memory.on_recopy(s, old_id, item.id);
            item.created_at = unix_now_secs();
            items.push_back(std::move(item));
            recopied = true;
        } else {
            ClipItem item;
            item.id = s.next_id++;
            item.text = captured.text;
            item.created_at = unix_now_secs();
            items.push_back(std::move(item));
            trim_history(items, s.max_history, TrimRule::SmallestIds);
        }
        s.last_text = std::move(captured.text);
        save = take_history_save(app, s);
        now = unix_now_secs();
        interval_hours = s.interval_hours;
        last_backup_at = s.last_backup_at;
    }
    write_history_save(app, save);
    if (after_recopy) after_recopy();
    app.emit_event("clip-updated", nullptr);
    if (recopied) return PassOutcome::Recopied;
    record_backup_if_due(app, *save.items, now, interval_hours, last_backup_at);
    return PassOutcome::Added;
}

void wait_for_next_pass(AppHandle& app, WatcherMemory& memory) {
    // A change since the last pass began ends the wait at once; the wait is bounded, so
    // the loop sees anything that should end it within one interval.
    app.clipboard().wait_for_change(memory.pass_changes, kPassInterval);
}

void watch_clipboard(AppHandle& app, WatcherMemory memory) {
    // Named so that its share of the program's time can be told apart.
    pthread_setname_np(pthread_self(), "tov-watcher");
    note_watcher_running(true);
    for (;;) {
        wait_for_next_pass(app, memory);
        // A stop asked for during the wait ends the watcher before another pass.
        if (watcher_stop_requested()) break;
        clipboard_watch_pass(app, memory);
    }
    note_watcher_running(false);
}

}  // namespace tov
