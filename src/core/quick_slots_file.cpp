/*
 * Translates quick slots to and from JSON and ties both directions to the state file. One field
 * table drives the writing, the reading and the interface text for the pages, so these agree on
 * names and fields. A second table, derived from it at compile time, serves only output with
 * ascending keys.
 */
#include "core/quick_slots_file.h"

#include <array>

#include "core/record_fields.h"

namespace tov {
namespace {

// This order is the key order of the file. A further field also needs the count raised here and in
// the ascending table.
constexpr std::array<RecordField<QuickSlot>, 3> kSlotFields = {
    field<&QuickSlot::slot>("slot"), field<&QuickSlot::name>("name"), field<&QuickSlot::content>("content")};

// The same fields with their keys in byte order, as MCP clients get them.
constexpr std::array<RecordField<QuickSlot>, 3> kSlotFieldsAscending = [] {
    // An insertion sort: slot, name, content becomes name, slot, content, then content moves to
    // the front past both.
    auto fields = kSlotFields;
    for (std::size_t i = 1; i < fields.size(); ++i)
        for (std::size_t j = i; j > 0 && fields[j].key < fields[j - 1].key; --j) std::swap(fields[j], fields[j - 1]);
    return fields;
}();

void encode_quick_slots(const std::vector<QuickSlot>& slots, const PutPiece& put) { put(quick_slots_to_json(slots)); }

}  // namespace

const StateFileType<std::vector<QuickSlot>> kQuickSlotsFile{"quick_slots.json", encode_quick_slots,
                                                             parse_quick_slots};

std::string quick_slots_to_json(const std::vector<QuickSlot>& slots, SlotKeyOrder keys) {
    return records_to_json(keys == SlotKeyOrder::SlotFirst ? kSlotFields : kSlotFieldsAscending, slots);
}

bool read_quick_slot(const Json& v, QuickSlot& out) { return read_record(v, kSlotFields, out); }

std::string quick_slot_page_interface() { return record_page_interface("QuickSlot", kSlotFields); }

std::optional<std::vector<QuickSlot>> parse_quick_slots(std::string_view text) {
    return read_document<std::vector<QuickSlot>>(
        text, [](const Json& doc, std::vector<QuickSlot>& slots) { return read_list<QuickSlot>(doc, read_quick_slot, slots); });
}

std::vector<QuickSlot> load_quick_slots(AppHandle& app) {
    auto slots = load_state(app, kQuickSlotsFile);
    // A failed load and an empty list look the same to the caller.
    return slots ? std::move(*slots) : std::vector<QuickSlot>{};
}

void remove_quick_slot_by_key(std::vector<QuickSlot>& slots, std::string_view key) {
    // Removes duplicates of the key too and keeps the order of the rest; an unknown key changes
    // nothing.
    std::erase_if(slots, [key](const QuickSlot& q) { return q.slot == key; });
}

}  // namespace tov
