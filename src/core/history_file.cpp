/*
 * Converts entries to and from JSON through a single table of fields, which also yields the
 * declaration for the pages. Writing runs through one template that either builds a whole string
 * or hands over pieces, so the file and the page answer share their encoding. Loading parses the
 * text and then checks the ids against the same limit that take_clip_id keeps when it gives out
 * new ones.
 */
#include "core/history_file.h"

#include <array>

#include "core/record_fields.h"

namespace tov {

namespace {

// The order here is the member order in the written JSON. A field added to ClipItem must be added
// here as well, or it is neither saved nor read back.
constexpr std::array<RecordField<ClipItem>, 5> kClipFields = {
    field<&ClipItem::id>("id"), field<&ClipItem::text>("text"), field<&ClipItem::pinned>("pinned"),
    field<&ClipItem::created_at>("created_at"), field<&ClipItem::tags>("tags")};

}  // namespace

const StateFileType<std::vector<ClipItem>> kHistoryFile{"history.json", encode_history, parse_history};

std::optional<std::filesystem::path> history_path(AppHandle& app) { return state_file_path(app, kHistoryFile.name); }

void append_clip_json(std::string& out, const ClipItem& item) { append_record(out, kClipFields, item); }

bool read_clip_item(const Json& v, ClipItem& out) { return read_record(v, kClipFields, out); }

std::string clip_item_page_interface() { return record_page_interface("ClipItem", kClipFields); }

namespace {

// These two overloads let the templates below take a list of entries or a list of pointers to
// entries.
const ClipItem& entry_of(const ClipItem& item) { return item; }
const ClipItem& entry_of(const ClipItem* item) { return *item; }

constexpr std::size_t kPiece = std::size_t(1) << 20;

// Appends the history's text, from entries or from pointers to them, to out. With a
// flush, out is handed over each time it passes about 1 MiB and goes on emptied.
template <class Entries>
void encode_entries(const Entries& items, std::string& out, const PutPiece* flush,
                    std::vector<std::size_t>* ends = nullptr) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        append_clip_json(out, entry_of(items[i]));
        // Counted before the next comma: entries of 10 and 12 bytes give the ends 11 and 24, with
        // the bracket at 0 and the comma at 11. The offsets hold only while out is never emptied,
        // so ends and flush are not used together.
        if (ends) ends->push_back(out.size());
        // Checked only after a whole entry, so no entry is split between pieces, and one long text
        // can make a piece much larger than the mark.
        if (flush && out.size() >= kPiece) {
            // A refused piece ends the encoding at once, without the closing bracket.
            if (!(*flush)(out)) return;
            out.clear();
        }
    }
    out.push_back(']');
    // The last piece always goes out, so an empty history still gives "[]".
    if (flush) (*flush)(out);
}

template <class Entries>
std::string entries_to_json(const Entries& items, std::vector<std::size_t>* ends = nullptr) {
    std::size_t estimate = 2;
    for (const auto& item : items) estimate += entry_of(item).text.size() + 80;
    std::string out;
    out.reserve(estimate);
    if (ends) ends->reserve(items.size());
    encode_entries(items, out, nullptr, ends);
    return out;
}

}  // namespace

void encode_history(const std::vector<ClipItem>& items, const PutPiece& put) {
    std::string piece;
    // The extra 4096 bytes let a modest entry cross the mark without making the string grow.
    piece.reserve(kPiece + 4096);
    encode_entries(items, piece, &put);
}

std::string history_to_json(const std::vector<ClipItem>& items) { return entries_to_json(items); }

std::string history_to_json_ordered(const std::vector<const ClipItem*>& items, std::vector<std::size_t>* element_ends) {
    return entries_to_json(items, element_ends);
}

namespace {

// The history is by far the largest file: it is read straight from the text.
bool read_clip_item_stream(JsonCursor& c, ClipItem& out) { return read_record_stream(c, kClipFields, out); }

}  // namespace

std::optional<std::vector<ClipItem>> parse_history(std::string_view text) {
    std::vector<ClipItem> items;
    if (!read_list_document<ClipItem>(text, read_clip_item_stream, items)) return std::nullopt;
    return items;
}

std::vector<ClipItem> load_history(AppHandle& app) {
    const std::optional<std::filesystem::path> path = history_path(app);
    // Ids near the end of the range would make the next ids wrap round and meet old ones.
    auto parse = [&app, &path](std::string_view text) -> std::optional<std::vector<ClipItem>> {
        // parse_history itself has no limit on ids, so other users of it do not get the check made
        // here.
        std::optional<std::vector<ClipItem>> items = parse_history(text);
        if (!items) return items;
        for (const ClipItem& item : *items) {
            if (item.id <= kLargestClipId) continue;
            report_state_file_problem(app.run_parts().writer, *path,
                                      path->string() + " is refused: it holds the id " + std::to_string(item.id) +
                                          ", beyond the largest id " + std::to_string(kLargestClipId));
            // One id beyond the limit refuses the whole file rather than dropping that entry; the
            // limit itself is still accepted.
            return std::nullopt;
        }
        return items;
    };
    auto items = load_state_file<std::vector<ClipItem>>(app.run_parts().writer, path, parse);
    return items ? std::move(*items) : std::vector<ClipItem>{};
}

std::optional<std::uint64_t> take_clip_id(AppState& state) {
    // The limit, 2^63 - 1, is still given out; next_id then stands at 2^63 and every later call
    // gets nothing. No lock is taken here, so the caller must keep two adds from running this at
    // once.
    if (state.next_id > kLargestClipId) return std::nullopt;
    return state.next_id++;
}

}  // namespace tov
