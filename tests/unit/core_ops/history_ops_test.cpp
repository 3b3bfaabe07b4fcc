/*
 * Exercises the commands that pin, tag, delete and clear history entries, each test on a fake
 * application of its own. An edit has to reach both the entries in memory and history.json, so the
 * tests compare state().history.items() with saved(), which parses the file again.
 * get_history_answer is the reading side: it lists pinned entries first and the newest next, while
 * the stored order stays as it is. The last two tests call the underlying list functions directly,
 * without an application.
 */
#include <gtest/gtest.h>

#include "core/history_file.h"
#include "core/history_ops.h"
#include "core/list_edits.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

namespace {

std::vector<std::uint64_t> ids(const std::vector<ClipItem>& items) {
    std::vector<std::uint64_t> out;
    for (const ClipItem& c : items) out.push_back(c.id);
    return out;
}

// The ids of the page's answer, in its order.
std::vector<std::uint64_t> listed_ids(SharedState& shared) {
    // The answer itself is a temporary that ends with this statement; holding its shared pointer
    // keeps the text alive for the parsing below.
    std::shared_ptr<const std::string> answer = get_history_answer(shared).text;
    std::optional<std::vector<ClipItem>> listed = parse_history(*answer);
    EXPECT_TRUE(listed) << *answer;
    // EXPECT_TRUE reports but does not stop, so an answer that cannot be parsed has to give an
    // empty list here instead of reading an empty optional.
    return listed ? ids(*listed) : std::vector<std::uint64_t>{};
}

class HistoryOps : public ::testing::Test {
protected:
    FakeAppHandle app;
    AppState& state() { return app.shared.state; }
    // Goes to the disk on each call, so a comparison with the items in memory shows what was
    // really written. A missing file is reported as a failure and gives an empty list; text that
    // does not parse gives an empty list too.
    std::vector<ClipItem> saved() {
        auto text = read_text_file(*history_path(app));
        EXPECT_TRUE(text) << "history.json was not written";
        return text ? parse_history(*text).value_or(std::vector<ClipItem>{}) : std::vector<ClipItem>{};
    }
    bool file_exists() { return std::filesystem::exists(*history_path(app)); }
};

}  // namespace

TEST_F(HistoryOps, GetHistoryListsPinnedFirstThenNewestWithoutReorderingTheStore) {
    // All four have created_at 0, so the time cannot decide the order. The pinned entries 1 and 3
    // come out reversed as 3, 1, and the others follow as 4, 2.
    state().history.replace({clip(1, "a", true), clip(2, "b"), clip(3, "c", true), clip(4, "d")});
    EXPECT_EQ(listed_ids(app.shared), (std::vector<std::uint64_t>{3, 1, 4, 2}));
    EXPECT_EQ(ids(state().history.items()), (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // Listing only reads, so it must not cause a save.
    EXPECT_FALSE(file_exists());
}

// The page's answer holds every character outside ASCII as an escape, and still reads as
// the entries themselves, each element where its end says.
TEST_F(HistoryOps, TheAnswerIsAsciiAndReadsAsTheEntries) {
    state().history.replace({clip(1, "caf\xc3\xa9"), clip(2, "plain"), clip(3, "\xf0\x9f\x98\x80 \xe2\x96\x88", true)});
    const HistoryAnswer answer = get_history_answer(app.shared);
    // The loop variable has to be unsigned: as a signed char, a byte such as 0xC3 is negative and
    // would pass as smaller than 0x80.
    for (unsigned char c : *answer.text) ASSERT_LT(c, 0x80) << *answer.text;
    std::optional<std::vector<ClipItem>> listed = parse_history(*answer.text);
    ASSERT_TRUE(listed) << *answer.text;
    EXPECT_EQ(*listed, (std::vector<ClipItem>{clip(3, "\xf0\x9f\x98\x80 \xe2\x96\x88", true), clip(2, "plain"),
                                             clip(1, "caf\xc3\xa9")}));
    ASSERT_EQ(answer.ends->size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // ends[i] is the offset just past element i. The first element starts at 1, after the
        // opening bracket, and each later one starts one past the previous end, over the comma: if
        // ends[0] is 60, the second element begins at 61.
        const std::size_t begin = i == 0 ? 1 : (*answer.ends)[i - 1] + 1;
        std::optional<std::vector<ClipItem>> one =
            parse_history("[" + answer.text->substr(begin, (*answer.ends)[i] - begin) + "]");
        ASSERT_TRUE(one && one->size() == 1);
        EXPECT_EQ(one->front(), (*listed)[i]);
    }
}

TEST_F(HistoryOps, PinningTheOldestListsItFirst) {
    state().history.replace({clip(1, "old"), clip(2, "mid"), clip(3, "new")});
    pin_item(1, app, app.shared);
    EXPECT_EQ(listed_ids(app.shared), (std::vector<std::uint64_t>{1, 3, 2}));
}

TEST_F(HistoryOps, PinTwiceRestoresTheEntryAndSavesBothTimes) {
    state().history.replace({clip(5, "x")});
    pin_item(5, app, app.shared);
    // Looked at between the two calls, because after the second one the entry is as it began and
    // the final comparison could not show that the first pin was saved.
    EXPECT_TRUE(saved()[0].pinned);
    pin_item(5, app, app.shared);
    EXPECT_FALSE(state().history.items()[0].pinned);
    EXPECT_EQ(saved(), state().history.items());
}

TEST_F(HistoryOps, SharedIdPinsOnlyTheFirstButDeletesAll) {
    // The two entries with id 7 stand apart, with 8 between them. pin_item stops at the first
    // match, while delete_item goes through the whole list and leaves only 8.
    state().history.replace({clip(7, "first"), clip(8, "other"), clip(7, "second")});
    pin_item(7, app, app.shared);
    EXPECT_TRUE(state().history.items()[0].pinned);
    EXPECT_FALSE(state().history.items()[2].pinned);
    delete_item(7, app, app.shared);
    EXPECT_EQ(ids(state().history.items()), (std::vector<std::uint64_t>{8}));
    EXPECT_EQ(saved(), state().history.items());
}

TEST_F(HistoryOps, UnknownIdChangesNothingButStillSaves) {
    // The entry carries the tag t, so a remove_tag that ignored the id 99 would be noticed.
    state().history.replace({clip(1, "a", false, 0, {"t"})});
    const auto before = state().history.items();
    struct Case {
        const char* name;
        void (*run)(FakeAppHandle&);
    };
    const Case cases[] = {
        {"pin_item", [](FakeAppHandle& a) { pin_item(99, a, a.shared); }},
        {"add_tag", [](FakeAppHandle& a) { add_tag(99, "x", a, a.shared); }},
        {"remove_tag", [](FakeAppHandle& a) { remove_tag(99, "t", a, a.shared); }},
        {"delete_item", [](FakeAppHandle& a) { delete_item(99, a, a.shared); }},
        {"delete_template", [](FakeAppHandle& a) { delete_template(99, a, a.shared); }},
    };
    for (const Case& c : cases) {
        // Removed before each command, so that saved() can only find a file which this very
        // command wrote.
        std::filesystem::remove(*history_path(app));
        c.run(app);
        EXPECT_EQ(state().history.items(), before) << c.name;
        EXPECT_EQ(saved(), before) << c.name;
    }
}

TEST_F(HistoryOps, AddTagIsExactAndNeverDuplicates) {
    state().history.replace({clip(1, "a")});
    add_tag(1, "work", app, app.shared);
    add_tag(1, "work", app, app.shared);
    add_tag(1, "Work", app, app.shared);
    add_tag(1, " work ", app, app.shared);
    add_tag(1, "", app, app.shared);
    // Five calls leave four tags: only the second "work" is dropped. Case, surrounding blanks and
    // even the empty string make a different tag.
    EXPECT_EQ(state().history.items()[0].tags, (std::vector<std::string>{"work", "Work", " work ", ""}));
    EXPECT_EQ(saved()[0].tags, state().history.items()[0].tags);
}

TEST_F(HistoryOps, RemoveTagRemovesEveryCopyAndKeepsOrder) {
    state().history.replace({clip(1, "a", false, 0, {"x", "dup", "y", "dup"})});
    remove_tag(1, "dup", app, app.shared);
    EXPECT_EQ(state().history.items()[0].tags, (std::vector<std::string>{"x", "y"}));
    remove_tag(1, "X", app, app.shared);  // byte-wise: a different tag
    EXPECT_EQ(state().history.items()[0].tags, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(saved()[0].tags, (std::vector<std::string>{"x", "y"}));
}

TEST_F(HistoryOps, ClearHistoryKeepsPinnedInOrder) {
    state().history.replace({clip(1, "a", true), clip(2, "b"), clip(3, "c", true), clip(4, "d")});
    clear_history(app, app.shared);
    EXPECT_EQ(ids(state().history.items()), (std::vector<std::uint64_t>{1, 3}));
    EXPECT_EQ(saved(), state().history.items());

    clear_history(app, app.shared);  // pinned only: nothing changes
    EXPECT_EQ(ids(state().history.items()), (std::vector<std::uint64_t>{1, 3}));
}

TEST_F(HistoryOps, ClearingAnEmptyHistoryWritesAnEmptyArray) {
    clear_history(app, app.shared);
    EXPECT_EQ(read_text_file(*history_path(app)), "[]");
}

TEST_F(HistoryOps, EditsTouchNoOtherField) {
    state().history.replace({clip(1, "a")});
    // Both values belong to the entry that is deleted below: its text, and the id after its own.
    // They must outlive it, so next_id stays 2 and does not fall back to the freed 1.
    state().last_text = "a";
    state().next_id = 2;
    pin_item(1, app, app.shared);
    delete_item(1, app, app.shared);
    clear_history(app, app.shared);
    EXPECT_EQ(state().last_text, "a");
    EXPECT_EQ(state().next_id, 2u);
    EXPECT_TRUE(app.events.empty());
}

TEST_F(HistoryOps, NoDataFolderStillAnswers) {
    app.data_folder.reset();
    state().history.replace({clip(1, "a")});
    // Pinned first so that the entry survives clear_history; otherwise the list would be empty and
    // items()[0] below would not exist.
    pin_item(1, app, app.shared);
    clear_history(app, app.shared);
    EXPECT_TRUE(state().history.items()[0].pinned);
    EXPECT_FALSE(std::filesystem::exists(app.root / "data"));
}

TEST(ListEdits, RemoveKeepAndRemoveString) {
    // Id 1 stands at both ends of a pair, so removal has to go on past the first match. Entry 2 is
    // the pinned one that keep_pinned_entries must leave.
    std::vector<ClipItem> items = {clip(1, "a"), clip(2, "b", true), clip(1, "c"), clip(3, "d")};
    remove_entry_by_id(items, 1);
    EXPECT_EQ(ids(items), (std::vector<std::uint64_t>{2, 3}));
    keep_pinned_entries(items);
    EXPECT_EQ(ids(items), (std::vector<std::uint64_t>{2}));

    std::vector<std::string> list = {"a", "b", "a", "A", "c"};
    remove_string_from_list(list, "a");
    EXPECT_EQ(list, (std::vector<std::string>{"b", "A", "c"}));
    remove_string_from_list(list, "zz");
    EXPECT_EQ(list, (std::vector<std::string>{"b", "A", "c"}));
}

// The capture and add_clip trim by different rules; they part where the list order is
// not the id order (a hand-edited file) and where every older entry is pinned.
TEST(ListEdits, TrimHistoryByEachRule) {
    struct Case {
        const char* what;
        std::vector<ClipItem> items;
        // A target and not a firm bound: pinned entries are not dropped, so three pinned ones all
        // stay under a limit of 1.
        std::uint64_t max_history;
        // SmallestIds drops unpinned entries from the lowest id upwards until the list fits: 5, 3,
        // 6 with limit 2 loses 3. The newest entry has no protection, so beside the pinned 1 and 2
        // the new 3 is the one to go, and limit 0 empties an unpinned list.
        std::vector<std::uint64_t> by_ids;
        // ListOrderKeepingLast drops unpinned entries from the front but spares the last one: 5,
        // 3, 6 with limit 2 loses 5, and limit 0 still leaves 2. The list can therefore stay too
        // long, as 1, 2, 3 does when 1 and 2 are pinned and the limit is 2.
        std::vector<std::uint64_t> by_list_order;
    } cases[] = {
        {"within the limit", {clip(1, "a"), clip(2, "b")}, 2, {1, 2}, {1, 2}},
        {"oldest unpinned go", {clip(1, "a"), clip(2, "b", true), clip(3, "c"), clip(4, "d")}, 2, {2, 4}, {2, 4}},
        {"list order not id order", {clip(5, "a"), clip(3, "b"), clip(6, "c")}, 2, {5, 6}, {3, 6}},
        {"every older entry pinned", {clip(1, "a", true), clip(2, "b", true), clip(3, "new")}, 2, {1, 2}, {1, 2, 3}},
        {"all pinned", {clip(1, "a", true), clip(2, "b", true), clip(3, "c", true)}, 1, {1, 2, 3}, {1, 2, 3}},
        {"limit 0", {clip(1, "a"), clip(2, "b")}, 0, {}, {2}},
    };
    for (const Case& c : cases) {
        std::vector<ClipItem> items = c.items;
        trim_history(items, c.max_history, TrimRule::SmallestIds);
        EXPECT_EQ(ids(items), c.by_ids) << c.what;
        // trim_history edits the list in place, so the second rule needs a fresh copy of the case.
        items = c.items;
        trim_history(items, c.max_history, TrimRule::ListOrderKeepingLast);
        EXPECT_EQ(ids(items), c.by_list_order) << c.what;
    }
}
