/*
 * Checks with literal input how a copied text is sorted into a kind, how UTF-8 text is
 * lower-cased, counted and cut, and how the lists are ordered. The tests share no state, so each
 * stands alone and can run in any order. The two classifier tests belong together: the table fixes
 * the e-mail length limit on plain ASCII, and the one after it shows which form of the text that
 * limit measures.
 */
#include <gtest/gtest.h>

#include "core/clip_kind.h"
#include "core/list_orders.h"
#include "core/unicode_text.h"

using namespace tov;

// Several rows pin down precedence and exact matching. The link holding both "@" and a dot stays
// "url", so the link rule wins over the e-mail rule. Code words are matched with their case and a
// following space, hence "FUNCTION f" and "function(x)" are text, yet they match inside a word, as
// "subclass x" shows.
TEST(ClassifyKind, Table) {
    struct Case {
        std::string text;
        const char* kind;
    };
    // "@b.example" is 10 bytes, so 189 and 190 letters give 199 and 200 bytes, the two sides of
    // the e-mail limit.
    const std::string email199 = std::string(189, 'a') + "@b.example";  // 199 bytes
    const std::string email200 = std::string(190, 'a') + "@b.example";
    const Case cases[] = {
        {"[Image]\n0123456789abcdef", "image"},
        {"[image]\n0123456789abcdef", "text"},
        {"[Files]\n/tmp/a\n/tmp/b", "files"},
        {"[Image]", "text"},
        {"HTTPS://EXAMPLE.COM", "url"},
        {"see http://example.com", "text"},
        {"https://example.com/@user/a.b", "url"},
        {email199, "email"},
        {email200, "text"},
        {"me@example.com\nsecond line", "text"},
        {"x.y@z", "email"},
        {"a => b", "code"},
        {"a -> b", "code"},
        {"FUNCTION f", "text"},
        {"function(x)", "text"},
        {"function f", "code"},
        {"subclass x", "code"},
        {"fn main", "code"},
        {"", "text"},
    };
    for (const Case& c : cases) EXPECT_EQ(clip_kind_name(classify_kind(c.text)), c.kind) << c.text;
}

TEST(ClassifyKind, EmailBoundCountsLowerCaseBytes) {
    // U+0130 (2 bytes) lower-cases to "i" + U+0307 (3 bytes).
    std::string dotted_i = "\xC4\xB0";
    std::string text = std::string(186, 'a') + "@b.c" + dotted_i + dotted_i + dotted_i;  // 196 bytes
    ASSERT_EQ(text.size(), 196u);
    EXPECT_EQ(unicode_lower(text).size(), 199u);
    EXPECT_EQ(clip_kind_name(classify_kind(text)), "email");
    // The raw 198 bytes would still pass the limit, so only a count of the lower-case form can
    // turn this into text.
    text += dotted_i;  // 198 bytes, lower form 202
    EXPECT_EQ(clip_kind_name(classify_kind(text)), "text");
}

// The word ΣΑΣ ends in ς, not σ, so lower-casing must look at a letter's neighbours. Counting and
// cutting go by code point: the four-byte emoji is one character and is never split, and asking
// for more characters than there are returns the whole text.
TEST(UnicodeText, LowerCountAndCut) {
    EXPECT_EQ(unicode_lower("ÄÖÜ ΣΑΣ ABC"), "äöü σας abc");
    EXPECT_EQ(count_chars("a\xF0\x9F\x98\x80z"), 3u);
    EXPECT_EQ(first_chars("a\xF0\x9F\x98\x80z", 2), "a\xF0\x9F\x98\x80");
    EXPECT_EQ(first_chars("ab", 5), "ab");
    EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9"));
    EXPECT_FALSE(is_valid_utf8("caf\xC3"));
    EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a lone surrogate
}

TEST(ListOrders, HistoryPinnedNewest) {
    // Clip 2 has the latest created_at but comes last, because within the pinned and the unpinned
    // group the higher id counts as newer.
    const std::vector<ClipItem> items = {{1, "a", true, 0, {}}, {2, "b", false, 900, {}}, {3, "c", true, 0, {}},
                                         {4, "d", false, 1, {}}};
    std::vector<const ClipItem*> order = {&items[0], &items[1], &items[2], &items[3]};
    sort_clips_pinned_newest(order);
    std::vector<std::uint64_t> ids;
    for (const ClipItem* i : order) ids.push_back(i->id);
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{3, 1, 4, 2}));

    // Clips with equal ids keep their input order, so the sort has to be stable.
    const std::vector<ClipItem> same = {{5, "first", false, 0, {}}, {5, "second", false, 0, {}}};
    std::vector<const ClipItem*> same_order = {&same[0], &same[1]};
    sort_clips_pinned_newest(same_order);
    EXPECT_EQ(same_order[0]->text, "first");
}

TEST(ListOrders, QuickSlots) {
    auto order = [](std::vector<std::string> keys) {
        std::vector<QuickSlot> slots;
        // Each name is the slot's input position, so "a#3" in a result means that key "a" was
        // given fourth.
        for (std::size_t i = 0; i < keys.size(); ++i) slots.push_back({keys[i], std::to_string(i), ""});
        sort_quick_slots_by_slot(slots);
        std::vector<std::string> out;
        for (auto& s : slots) out.push_back(s.slot + "#" + s.name);
        return out;
    };
    EXPECT_EQ(order({"b", "1", "z", "a", "9"}), (std::vector<std::string>{"1#1", "9#4", "a#3", "b#0", "z#2"}));
    // The empty key lands after "z" and before "0", which agrees with the keys 34 and 255 checked
    // below.
    EXPECT_EQ(order({"0", "z", "", "y"}), (std::vector<std::string>{"y#3", "z#1", "#2", "0#0"}));
    EXPECT_EQ(quick_slot_key("0"), 255);
    EXPECT_EQ(quick_slot_key("A"), 233);
    EXPECT_EQ(quick_slot_key("X"), 0);
    EXPECT_EQ(quick_slot_key(""), 34);
    EXPECT_EQ(quick_slot_key("1x"), 0);
}

TEST(ListOrders, CountsAndTrimPositions) {
    // Equal counts fall back to byte order of the name: "Zeta" precedes "a" because capitals have
    // lower byte values, and "a" precedes its extension "ab".
    std::vector<std::pair<std::string, std::uint64_t>> pairs = {{"b", 1}, {"a", 1}, {"work", 3}, {"Zeta", 1}, {"ab", 1}};
    sort_counts_desc(pairs);
    std::vector<std::string> names;
    for (auto& p : pairs) names.push_back(p.first);
    EXPECT_EQ(names, (std::vector<std::string>{"work", "Zeta", "a", "ab", "b"}));

    std::vector<ClipItem> history = {{7, "", false, 0, {}}, {3, "", false, 0, {}}, {9, "", false, 0, {}}};
    // The sorted values are indexes into history, not ids: ids 7, 3, 9 give 1, 0, 2, lowest id
    // first.
    std::vector<std::uint64_t> positions = {0, 1, 2};
    sort_indices_oldest_first(positions, history);
    EXPECT_EQ(positions, (std::vector<std::uint64_t>{1, 0, 2}));
}
