#include "core/quick_slots_file.h"

#include <array>

#include "core/json_write.h"
#include "core/state_file.h"

namespace tov {

std::optional<std::filesystem::path> quick_slots_path(AppHandle& app) {
    auto folder = app.app_data_folder();
    if (!folder) return std::nullopt;
    return *folder / "quick_slots.json";
}

namespace {

struct SlotMember {
    const char* key;
    std::string QuickSlot::*field;
};

constexpr std::array<SlotMember, 3> kSlotFirst = {{
    {"slot", &QuickSlot::slot}, {"name", &QuickSlot::name}, {"content", &QuickSlot::content}}};
constexpr std::array<SlotMember, 3> kAscending = {{
    {"content", &QuickSlot::content}, {"name", &QuickSlot::name}, {"slot", &QuickSlot::slot}}};

}  // namespace

std::string quick_slots_to_json(const std::vector<QuickSlot>& slots, SlotKeyOrder keys) {
    const auto& members = keys == SlotKeyOrder::SlotFirst ? kSlotFirst : kAscending;
    std::string out = "[";
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (i) out.push_back(',');
        for (std::size_t m = 0; m < members.size(); ++m) {
            append_json_member_key(out, members[m].key, m == 0);
            append_json_string(out, slots[i].*members[m].field);
        }
        out.push_back('}');
    }
    out.push_back(']');
    return out;
}

bool read_quick_slot(const Json& v, QuickSlot& out) {
    static constexpr std::array<Field<QuickSlot>, 3> fields = {{
        {"slot", [](const Json& j, QuickSlot& q) { return read_string(j, q.slot); }},
        {"name", [](const Json& j, QuickSlot& q) { return read_string(j, q.name); }},
        {"content", [](const Json& j, QuickSlot& q) { return read_string(j, q.content); }},
    }};
    return read_record(v, fields, out);
}

std::optional<std::vector<QuickSlot>> parse_quick_slots(std::string_view text) {
    auto doc = parse_strict(text);
    if (!doc) return std::nullopt;
    std::vector<QuickSlot> slots;
    if (!read_list<QuickSlot>(*doc, read_quick_slot, slots)) return std::nullopt;
    return slots;
}

std::vector<QuickSlot> load_quick_slots(AppHandle& app) {
    auto slots = load_state_file<std::vector<QuickSlot>>(quick_slots_path(app), parse_quick_slots);
    return slots ? std::move(*slots) : std::vector<QuickSlot>{};
}

Outcome save_quick_slots(AppHandle& app, const std::vector<QuickSlot>& slots, std::uint64_t ticket) {
    auto path = quick_slots_path(app);
    if (!path) return Outcome::success();
    return change_saved(*path, write_state_file(*path, quick_slots_to_json(slots), ticket));
}

void remove_quick_slot_by_key(std::vector<QuickSlot>& slots, std::string_view key) {
    std::erase_if(slots, [key](const QuickSlot& q) { return q.slot == key; });
}

}  // namespace tov
