/*
 * Tests the delta that turns one JSON list into another by reusing elements the receiver already
 * has. Lists are encoded as text with element offsets, list_delta compares the two encodings, and
 * apply_list_delta rebuilds the new list from the base and the delta. A result passes when the
 * rebuilt list equals the wanted one and few enough elements were sent along. When hardly anything
 * can be reused, no delta is expected.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "shell/list_delta.h"

using namespace tov;
using nlohmann::json;

namespace {

// A list's text as the program writes it, with the end of each element.
struct Encoded {
    std::string text;
    // Each value is the byte offset just past an element, before the comma or bracket that
    // follows: "[1,22]" has the ends 2 and 5.
    std::vector<std::size_t> ends;
    ListText view() const { return {text, ends}; }
};

Encoded encode(const std::vector<json>& elements) {
    Encoded out{"[", {}};
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i) out.text.push_back(',');
        out.text += elements[i].dump();
        out.ends.push_back(out.text.size());
    }
    out.text.push_back(']');
    return out;
}

// Applies a delta as the page does; nothing when it does not fit the base.
std::optional<json> apply_list_delta(const std::vector<json>& base, const std::string& delta) {
    // Parts are applied in order. A pair [from, to) copies that half-open range of the base, and
    // an object brings new elements under "add". With a base of three, the parts [0,1],
    // {"add":[x]}, [2,3] give the first element, x and the third.
    json doc = json::parse(delta);
    if (doc.at("base_count").get<std::size_t>() != base.size()) return std::nullopt;
    json out = json::array();
    for (const json& part : doc.at("parts")) {
        if (part.is_array()) {
            // at() throws on an index outside the base, so a range that is too long fails the test
            // instead of reading past the end.
            for (std::size_t i = part.at(0).get<std::size_t>(); i < part.at(1).get<std::size_t>(); ++i) out.push_back(base.at(i));
        } else {
            for (const json& e : part.at("add")) out.push_back(e);
        }
    }
    return out;
}

// The two-byte letter and the escaped quotes make byte offsets differ from character counts, and
// the long run of x makes an element much larger than a range that refers to it.
json entry(int id, bool pinned = false) {
    return {{"id", id}, {"text", "entry " + std::to_string(id) + " caf\xc3\xa9 \"q\" " + std::string(100, 'x')},
            {"pinned", pinned}, {"created_at", 1700000000 + id}, {"tags", json::array()}};
}

// Highest id first: entries(0, 200) starts with id 199 and ends with id 0, so position 150 holds
// id 49.
std::vector<json> entries(int from, int to) {
    std::vector<json> out;
    for (int id = to - 1; id >= from; --id) out.push_back(entry(id));
    return out;
}

}  // namespace

TEST(ListDelta, MakesTheNewListFromTheElementsOfTheBaseAndTheFewNewOnes) {
    const std::vector<json> base = entries(0, 200);
    // Each case changes its own copy of the base, so no case sees the changes of another.
    auto with = [&](auto change) {
        std::vector<json> next = base;
        change(next);
        return next;
    };
    const struct {
        const char* name;
        std::vector<json> next;
        std::size_t most_added;  // elements sent with the delta
    } cases[] = {
        {"unchanged", base, 0},
        {"a new entry first", with([](auto& v) { v.insert(v.begin(), entry(500)); }), 1},
        {"a new entry first and the oldest trimmed", with([](auto& v) { v.insert(v.begin(), entry(500)); v.pop_back(); }), 1},
        {"an old entry moved first, pinned", with([](auto& v) { json e = v[150]; e["pinned"] = true; v.erase(v.begin() + 150); v.insert(v.begin(), e); }), 1},
        {"an old entry moved first as it is", with([](auto& v) { json e = v[150]; v.erase(v.begin() + 150); v.insert(v.begin(), e); }), 0},
        {"one changed in the middle", with([](auto& v) { v[80]["tags"] = {"work"}; }), 1},
        {"some deleted", with([](auto& v) { v.erase(v.begin() + 10); v.erase(v.begin() + 100, v.begin() + 120); }), 0},
        {"all but the first few gone", with([](auto& v) { v.resize(3); }), 0},
        {"all gone", std::vector<json>{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Encoded from = encode(base), to = encode(c.next);
        auto delta = list_delta(from.view(), to.view());
        ASSERT_TRUE(delta.has_value());
        EXPECT_EQ(apply_list_delta(base, *delta), json(c.next));
        std::size_t added = 0;
        const json parsed = json::parse(*delta);
        for (const json& part : parsed["parts"])
            if (part.is_object()) added += part["add"].size();
        // A delta that resent the whole list would also rebuild it correctly. This limit is what
        // demands that unchanged and moved elements come from the base.
        EXPECT_LE(added, c.most_added);
    }
}

TEST(ListDelta, GivesNothingWhenMostOfTheListIsNew) {
    // Ids 0 to 49 and 100 to 149 have no element in common, so nothing of the base could be
    // reused.
    const Encoded from = encode(entries(0, 50)), to = encode(entries(100, 150));
    EXPECT_FALSE(list_delta(from.view(), to.view()).has_value());
    // From an empty list everything is new.
    const Encoded none = encode({});
    EXPECT_FALSE(list_delta(none.view(), to.view()).has_value());
}
