#include "core/history_file.h"

#include <array>

#include "core/json_write.h"
#include "core/state_file.h"

namespace tov {

std::optional<std::filesystem::path> history_path(AppHandle& app) {
    auto folder = app.app_data_folder();
    if (!folder) return std::nullopt;
    return *folder / "history.json";
}

void append_clip_json(std::string& out, const ClipItem& item) {
    out += "{\"id\":";
    out += std::to_string(item.id);
    out += ",\"text\":";
    append_json_string(out, item.text);
    out += item.pinned ? ",\"pinned\":true" : ",\"pinned\":false";
    out += ",\"created_at\":";
    out += std::to_string(item.created_at);
    out += ",\"tags\":[";
    for (std::size_t i = 0; i < item.tags.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, item.tags[i]);
    }
    out += "]}";
}

namespace {

const ClipItem& entry_of(const ClipItem& item) { return item; }
const ClipItem& entry_of(const ClipItem* item) { return *item; }

constexpr std::size_t kPiece = std::size_t(1) << 20;

// Appends the history's text, from entries or from pointers to them, to out. With a
// flush, out is handed over each time it passes about 1 MiB and goes on emptied.
template <class Entries>
void encode_entries(const Entries& items, std::string& out, const PutPiece* flush) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        append_clip_json(out, entry_of(items[i]));
        if (flush && out.size() >= kPiece) {
            if (!(*flush)(out)) return;
            out.clear();
        }
    }
    out.push_back(']');
    if (flush) (*flush)(out);
}

template <class Entries>
std::string entries_to_json(const Entries& items) {
    std::size_t estimate = 2;
    for (const auto& item : items) estimate += entry_of(item).text.size() + 80;
    std::string out;
    out.reserve(estimate);
    encode_entries(items, out, nullptr);
    return out;
}

}  // namespace

void encode_history(const std::vector<ClipItem>& items, const PutPiece& put) {
    std::string piece;
    piece.reserve(kPiece + 4096);
    encode_entries(items, piece, &put);
}

std::string history_to_json(const std::vector<ClipItem>& items) { return entries_to_json(items); }

std::string history_to_json_ordered(const std::vector<const ClipItem*>& items) { return entries_to_json(items); }

namespace {

bool read_tags(JsonCursor& c, std::vector<std::string>& tags) {
    if (!c.begin_array()) return false;
    for (;;) {
        bool done;
        if (!c.next_element(done)) return false;
        if (done) return true;
        tags.emplace_back();
        if (!c.read_string(tags.back())) return false;
    }
}

// The history is by far the largest file: it is read straight from the text.
bool read_clip_item_stream(JsonCursor& c, ClipItem& out) {
    static constexpr std::array<StreamField<ClipItem>, 5> fields = {{
        {"id", [](JsonCursor& j, ClipItem& x) { return j.read_u64(x.id); }},
        {"text", [](JsonCursor& j, ClipItem& x) { return j.read_string(x.text); }},
        {"pinned", [](JsonCursor& j, ClipItem& x) { return j.read_bool(x.pinned); }},
        {"created_at", [](JsonCursor& j, ClipItem& x) { return j.read_u64(x.created_at); }},
        {"tags", [](JsonCursor& j, ClipItem& x) { x.tags.clear(); return read_tags(j, x.tags); }},
    }};
    return read_record_stream(c, std::span<const StreamField<ClipItem>>(fields), out);
}

}  // namespace

std::optional<std::vector<ClipItem>> parse_history(std::string_view text) {
    std::vector<ClipItem> items;
    if (!read_list_document<ClipItem>(text, read_clip_item_stream, items)) return std::nullopt;
    return items;
}

std::vector<ClipItem> load_history(AppHandle& app) {
    const std::optional<std::filesystem::path> path = history_path(app);
    // Ids near the end of the range would make the next ids wrap round and meet old ones.
    auto parse = [&path](std::string_view text) -> std::optional<std::vector<ClipItem>> {
        std::optional<std::vector<ClipItem>> items = parse_history(text);
        if (!items) return items;
        for (const ClipItem& item : *items) {
            if (item.id <= kLargestClipId) continue;
            report_state_file_problem(*path, path->string() + " is refused: it holds the id " +
                                                 std::to_string(item.id) + ", beyond the largest id " +
                                                 std::to_string(kLargestClipId));
            return std::nullopt;
        }
        return items;
    };
    auto items = load_state_file<std::vector<ClipItem>>(path, parse);
    return items ? std::move(*items) : std::vector<ClipItem>{};
}

Outcome save_history(AppHandle& app, const std::vector<ClipItem>& items) {
    auto path = history_path(app);
    if (!path) return Outcome::success();
    return save_history(app, items, state_file_ticket(*path));
}

Outcome save_history(AppHandle& app, const std::vector<ClipItem>& items, std::uint64_t ticket) {
    auto path = history_path(app);
    if (!path) return Outcome::success();
    // Encoded straight into the file: the disk takes the first pieces while the rest is
    // still being encoded, and no whole copy of the text is made.
    return change_saved(*path, write_state_file_in_pieces(
                                   *path, [&items](const PutPiece& put) { encode_history(items, put); }, ticket));
}

}  // namespace tov

namespace tov {

HistorySave take_history_save(AppHandle& app, AppState& state) {
    mark_history_changed(state);
    HistorySave save;
    save.items = std::make_shared<const std::vector<ClipItem>>(state.history_items);
    state.history_copy = save.items;
    if (auto path = history_path(app)) {
        save.ticket = state_file_ticket(*path);
        save.has_path = true;
    }
    return save;
}

Outcome write_history_save(AppHandle& app, const HistorySave& save) {
    if (!save.has_path || !save.items) return Outcome::success();
    return save_history(app, *save.items, save.ticket);
}

}  // namespace tov
