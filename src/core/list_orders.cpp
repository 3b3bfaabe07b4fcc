/*
 * Holds the sort orders for clips, quick slots, counts and history positions. The sorts are
 * stable, so entries that compare equal keep the order they came in.
 */
#include "core/list_orders.h"

#include <algorithm>

namespace tov {
namespace {

bool pinned_newest_before(const ClipItem& a, const ClipItem& b) {
    if (a.pinned != b.pinned) return a.pinned;
    return a.id > b.id;
}

// The first Unicode scalar value of a UTF-8 text.
std::uint32_t first_code_point(const std::string& s) {
    // An empty slot thus sorts exactly like "z".
    if (s.empty()) return 'z';
    // Bytes past the end read as 0, so a truncated sequence gives some value instead of an
    // out-of-range read.
    auto b = [&](std::size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
    unsigned c0 = b(0);
    if (c0 < 0x80) return c0;
    if ((c0 & 0xE0) == 0xC0) return ((c0 & 0x1F) << 6) | (b(1) & 0x3F);
    if ((c0 & 0xF0) == 0xE0) return ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
}

}  // namespace

void sort_clips_pinned_newest(std::vector<const ClipItem*>& items) {
    std::stable_sort(items.begin(), items.end(),
                     [](const ClipItem* a, const ClipItem* b) { return pinned_newest_before(*a, *b); });
}

std::uint8_t quick_slot_key(const std::string& slot) {
    std::uint32_t c = first_code_point(slot);
    // '1' to '9' give 0 to 8, while '0' wraps round to 255 and sorts last.
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>((c - 49) & 0xFF);
    // 'a' gives 97 - 88 = 9, right after '9', and 'z' gives 34. Capitals wrap: 'A' gives 233. Only
    // the low byte counts, so U+0161 shares the key of 'a'.
    return static_cast<std::uint8_t>(((c & 0xFF) - 88) & 0xFF);
}

void sort_quick_slots_by_slot(std::vector<QuickSlot>& slots) {
    std::stable_sort(slots.begin(), slots.end(), [](const QuickSlot& a, const QuickSlot& b) {
        return quick_slot_key(a.slot) < quick_slot_key(b.slot);
    });
}

void sort_counts_desc(std::vector<std::pair<std::string, std::uint64_t>>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second) return a.second > b.second;
        return a.first < b.first;  // std::string compares bytes as unsigned values
    });
}

void sort_indices_oldest_first(std::vector<std::uint64_t>& positions, const std::vector<ClipItem>& history) {
    // Each position must be a valid index into history.
    std::stable_sort(positions.begin(), positions.end(),
                     [&](std::uint64_t a, std::uint64_t b) { return history[a].id < history[b].id; });
}

}  // namespace tov
