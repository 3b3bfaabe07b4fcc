/*
 * Turns a copy of the history into one text, JSON or plain, and writes it as a new file named
 * after the current second. The folder is settled first, being created when it is missing, and
 * only then are the entries copied under the state lock. Encoding and writing work on that copy,
 * so neither holds up other users of the state.
 */
#include "core/history_export.h"

#include <sys/stat.h>

#include <mutex>
#include <optional>
#include <system_error>

#include "core/file_modes.h"
#include "core/json_write.h"
#include "core/state_file.h"
#include "core/text_from_bytes.h"

namespace tov {
namespace {

void append_pretty_item(std::string& out, const ClipItem& item) {
    out += "  {\n    \"id\": ";
    out += std::to_string(item.id);
    out += ",\n    \"text\": ";
    append_json_string(out, item.text);
    out += item.pinned ? ",\n    \"pinned\": true" : ",\n    \"pinned\": false";
    out += ",\n    \"created_at\": ";
    out += std::to_string(item.created_at);
    out += ",\n    \"tags\": ";
    // An empty list stays on one line as "[]"; the branch below would otherwise leave a line break
    // between the brackets.
    if (item.tags.empty()) {
        out += "[]";
    } else {
        out += "[\n";
        for (std::size_t i = 0; i < item.tags.size(); ++i) {
            out += "      ";
            append_json_string(out, item.tags[i]);
            // JSON allows no comma after the last element, so the last tag gets only the line
            // break; the entries below are joined the same way.
            out += i + 1 < item.tags.size() ? ",\n" : "\n";
        }
        out += "    ]";
    }
    out += "\n  }";
}

}  // namespace

std::string history_to_pretty_json(const std::vector<ClipItem>& items) {
    if (items.empty()) return "[]";
    std::size_t estimate = 4;
    // The fixed names and punctuation of an entry take a little over 90 bytes, and the rest of the
    // 120 is for the numbers. It is only a reservation: tags and escapes can exceed it, and the
    // string then grows.
    for (const ClipItem& item : items) estimate += item.text.size() + 120;
    std::string out;
    out.reserve(estimate);
    out += "[\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        append_pretty_item(out, items[i]);
        out += i + 1 < items.size() ? ",\n" : "\n";
    }
    out += "]";
    return out;
}

std::string history_to_text(const std::vector<ClipItem>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The separator goes before each entry but the first, so "a" and "b" give "a\n---\nb" and
        // a single entry is written bare.
        if (i) out += "\n---\n";
        out += items[i].text;
    }
    return out;
}

CommandResult export_history(const std::string& format, AppHandle& app, SharedState& shared) {
    const std::uint64_t now = unix_now_secs(app.run_parts().clock);
    std::optional<std::filesystem::path> folder = app.downloads_folder();
    if (!folder) return CommandResult::failure("unknown path");
    // A home without its download folder gets one, as browsers do; it is the user's
    // ordinary folder, so it takes the usual permissions rather than owner-only ones.
    std::error_code ec;
    if (!std::filesystem::is_directory(*folder, ec)) {
        // Under a umask of 077 the new folder comes out as 0700, hence the chmod below: with a
        // user umask of 022 it sets 0777 & ~022 = 0755. A folder that was already there keeps its
        // mode.
        std::filesystem::create_directories(*folder, ec);
        // This second look decides, and it sets ec anew. A plain file in the folder's place is no
        // error to is_directory, so that case gets the fixed text.
        if (!std::filesystem::is_directory(*folder, ec))
            return CommandResult::failure(ec ? ec.message() : std::string("Not a directory"));
        ::chmod(folder->c_str(), 0777 & ~user_umask());
    }
    const bool json = format == "json";
    const std::filesystem::path path =
        *folder / ("tovarine_export_" + std::to_string(now) + (json ? ".json" : ".txt"));
    // One consistent copy of the history, written after the lock is released.
    std::vector<ClipItem> items;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        items = shared.state.history.items();
    }
    Outcome written =
        write_state_file(app.run_parts().writer, path, json ? history_to_pretty_json(items) : history_to_text(items));
    if (written.failed()) return CommandResult::failure(written.error());
    return CommandResult::success(path_text(path));
}

}  // namespace tov
