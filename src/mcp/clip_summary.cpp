/*
 * Picks history entries for the MCP tools and writes them as JSON. The filters collect pointers to
 * the entries that MCP may see, in history order, and the page writer turns a slice of them into
 * summaries. The pointers are not copies, so the history must stay unchanged until the JSON is
 * written.
 */
#include "mcp/clip_summary.h"

#include "core/clip_kind.h"
#include "core/json_write.h"
#include "core/unicode_text.h"
#include "mcp/mcp_hidden.h"

namespace tov {
namespace {

constexpr std::size_t kPreviewChars = 80;

// Next code point of a valid UTF-8 text.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    unsigned c0 = static_cast<unsigned char>(s[i]);
    // A byte past the end counts as 0, so a sequence cut off at the end is not read beyond the
    // text.
    auto cont = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) & 0x3Fu : 0u; };
    char32_t c;
    std::size_t len;
    // The lead byte gives the length and the top bits, each further byte six more: C3 A9 becomes
    // (3 << 6) | 0x29 = 0xE9.
    if (c0 < 0x80) { c = c0; len = 1; }
    else if ((c0 & 0xE0) == 0xC0) { c = ((c0 & 0x1F) << 6) | cont(1); len = 2; }
    else if ((c0 & 0xF0) == 0xE0) { c = ((c0 & 0x0F) << 12) | (cont(1) << 6) | cont(2); len = 3; }
    else { c = ((c0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3); len = 4; }
    i += len;
    return c;
}

bool in_order_match(std::string_view text, std::string_view query) {
    // ti never goes back, so the query's characters must appear in the text in order, with gaps
    // allowed: "hlo" matches "hello", "oh" does not.
    std::size_t ti = 0, qi = 0;
    while (qi < query.size()) {
        char32_t want = next_code_point(query, qi);
        bool found = false;
        while (ti < text.size()) {
            if (next_code_point(text, ti) == want) { found = true; break; }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace

void append_clip_summary(std::string& out, const ClipItem& entry, bool full) {
    // The keys are written in ascending order; the text, when asked for, falls between the tags
    // and the type.
    out += "{\"char_count\":";
    out += std::to_string(count_chars(entry.text));
    out += ",\"created_at\":";
    out += std::to_string(entry.created_at);
    out += ",\"id\":";
    out += std::to_string(entry.id);
    out += entry.pinned ? ",\"pinned\":true" : ",\"pinned\":false";
    out += ",\"preview\":";
    // Cut by characters, not bytes, so that the preview never ends inside one.
    append_json_string(out, first_chars(entry.text, kPreviewChars));
    out += ",\"tags\":[";
    for (std::size_t i = 0; i < entry.tags.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, entry.tags[i]);
    }
    out.push_back(']');
    if (full) {
        out += ",\"text\":";
        append_json_string(out, entry.text);
    }
    out += ",\"type\":";
    append_json_string(out, clip_kind_name(classify_kind(entry.text)));
    out.push_back('}');
}

std::string summarize_clip(const ClipItem& entry, bool full) {
    std::string out;
    append_clip_summary(out, entry, full);
    return out;
}

bool fuzzy_match(std::string_view lower_query, const ClipItem& entry, const AppState& state) {
    // Checked before the empty query, which would otherwise match hidden entries too.
    if (!is_visible_to_mcp(state, entry)) return false;
    if (lower_query.empty()) return true;
    // Only the entry's text is lowered here; the query must come in lower case already.
    std::string text = unicode_lower(entry.text);
    if (text.find(lower_query) != std::string::npos) return true;
    return in_order_match(text, lower_query);
}

EntryRefs filter_search_matches(const AppState& state, std::string_view query) {
    // Lowered once here, not again for each entry.
    std::string lower_query = unicode_lower(query);
    EntryRefs refs;
    for (const ClipItem& entry : state.history.items())
        if (fuzzy_match(lower_query, entry, state)) refs.push_back(&entry);
    return refs;
}

EntryRefs filter_listed_entries(const AppState& state, bool pinned_only, const std::optional<std::string>& type) {
    EntryRefs refs;
    for (const ClipItem& entry : state.history.items()) {
        if (pinned_only && !entry.pinned) continue;
        // A type that names no kind leaves the list empty, without an error.
        if (type && clip_kind_name(classify_kind(entry.text)) != *type) continue;
        if (!is_visible_to_mcp(state, entry)) continue;
        refs.push_back(&entry);
    }
    return refs;
}

EntryRefs filter_visible_entries(const AppState& state) {
    EntryRefs refs;
    for (const ClipItem& entry : state.history.items())
        if (is_visible_to_mcp(state, entry)) refs.push_back(&entry);
    return refs;
}

std::string first_entries_to_json(const EntryRefs& refs, std::uint64_t limit) {
    return page_entries_to_json(refs, 0, limit);
}

std::string page_entries_to_json(const EntryRefs& refs, std::uint64_t offset, std::uint64_t limit) {
    // Both numbers come from the client: never add them, never reserve by them.
    std::string out = "[";
    if (offset < refs.size()) {
        std::uint64_t available = refs.size() - offset;
        // With 10 entries, offset 8 and limit 5, available is 2, so entries 8 and 9 are written;
        // an offset of 10 or more gives [].
        std::uint64_t count = limit < available ? limit : available;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (i) out.push_back(',');
            append_clip_summary(out, *refs[offset + i], false);
        }
    }
    out.push_back(']');
    return out;
}

std::string entries_to_json(const EntryRefs& refs) { return page_entries_to_json(refs, 0, refs.size()); }

}  // namespace tov
