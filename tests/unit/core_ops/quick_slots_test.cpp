/*
 * Checks the commands that set, clear and list quick slots, both in memory and in
 * quick_slots.json. Setting a slot checks its key and, unless told to keep the place, replaces
 * every entry of that key by one at the end; clearing removes them and saves even when nothing
 * matched. The stored order is thus the order of setting, and get_quick_slots sorts only a copy.
 * Some tests assign lists with repeated or invalid keys directly to the state, past the check in
 * set_quick_slot.
 */
#include <gtest/gtest.h>

#include "core/quick_slots.h"
#include "core/quick_slots_file.h"
#include "ops_test_support.h"
#include "support/outcome_text.h"

using namespace tov;
using namespace tov::testing;

namespace {

// Puts a comma after each key and shows an empty key as an underscore, so that it stays visible:
// the keys a, empty and 3 give "a,_,3,".
std::string keys(const std::vector<QuickSlot>& slots) {
    std::string out;
    for (const QuickSlot& q : slots) out += (q.slot.empty() ? "_" : q.slot) + ",";
    return out;
}

class QuickSlots : public ::testing::Test {
protected:
    FakeAppHandle app;
    std::vector<QuickSlot>& stored() { return app.shared.state.quick_slots; }
    // Gives nullopt while no file exists, which is how a test sees that a refused command did not
    // save.
    std::optional<std::string> file() { return read_text_file(*app.data_folder / "quick_slots.json"); }
};

}  // namespace

TEST_F(QuickSlots, InvalidKeysAreRefusedAndChangeNothing) {
    stored() = {{"1", "one", "1"}};
    // A key is one byte from 1 to 9 or a to z. The accented letter is a single character but two
    // bytes in UTF-8, and 10 is two digits, so both are refused like 0 and the capitals.
    for (const char* slot : {"A", "0", "10", " 1", "1 ", "", "\xC3\xA9", "Z", "-"}) {
        EXPECT_EQ(error_of(set_quick_slot(slot, "n", "c", app, app.shared)), std::string("Invalid slot: ") + slot)
            << slot;
    }
    EXPECT_EQ(stored(), (std::vector<QuickSlot>{{"1", "one", "1"}}));
    EXPECT_FALSE(file());
}

TEST_F(QuickSlots, EveryValidKeyIsAccepted) {
    // Nine digits and 26 letters make the 35 entries counted below; no key repeats, so each call
    // adds one.
    for (char c : std::string("123456789abcdefghijklmnopqrstuvwxyz"))
        EXPECT_EQ(error_of(set_quick_slot(std::string(1, c), "", "", app, app.shared)), std::nullopt) << c;
    EXPECT_EQ(stored().size(), 35u);
}

TEST_F(QuickSlots, SettingAKeyAgainMovesItToTheEndButGetSortsIt) {
    set_quick_slot("3", "three", "x", app, app.shared);
    set_quick_slot("a", "ay", "y", app, app.shared);
    // The old entry of 3 is dropped and the new one appended, so 3, a becomes a, 3. The file
    // follows this stored order, while the sorted answer is 3, a again.
    set_quick_slot("3", "THREE", "z", app, app.shared);
    EXPECT_EQ(stored(), (std::vector<QuickSlot>{{"a", "ay", "y"}, {"3", "THREE", "z"}}));
    EXPECT_EQ(file(), "[{\"slot\":\"a\",\"name\":\"ay\",\"content\":\"y\"},"
                      "{\"slot\":\"3\",\"name\":\"THREE\",\"content\":\"z\"}]");
    EXPECT_EQ(keys(get_quick_slots(app.shared)), "3,a,");
    EXPECT_EQ(keys(stored()), "a,3,");
}

TEST_F(QuickSlots, EmptyLabelAndTextAreAcceptedAndSaved) {
    EXPECT_EQ(error_of(set_quick_slot("z", "", "", app, app.shared)), std::nullopt);
    EXPECT_EQ(file(), "[{\"slot\":\"z\",\"name\":\"\",\"content\":\"\"}]");
}

TEST_F(QuickSlots, GetQuickSlotsSortsACopyStably) {
    stored() = {{"b", "", ""}, {"1", "", ""}, {"z", "", "first z"}, {"a", "", ""}, {"9", "", ""},
                {"0", "", ""}, {"", "", "empty"}, {"1x", "", "two chars"}};
    // Digits from 1 come before letters, and the key 1x sorts by its first character, ahead of 9.
    // The empty key and 0 go last, in this order although 0 is stored ahead of the empty key.
    EXPECT_EQ(keys(get_quick_slots(app.shared)), "1,1x,9,a,b,z,_,0,");
    EXPECT_EQ(keys(stored()), "b,1,z,a,9,0,_,1x,");
}

TEST_F(QuickSlots, ClearRemovesEveryEntryOfTheKeyAndAlwaysSaves) {
    stored() = {{"a", "first", ""}, {"b", "", ""}, {"a", "second", ""}};
    clear_quick_slot("a", app, app.shared);
    EXPECT_EQ(keys(stored()), "b,");
    EXPECT_EQ(file(), "[{\"slot\":\"b\",\"name\":\"\",\"content\":\"\"}]");

    std::filesystem::remove(*app.data_folder / "quick_slots.json");
    clear_quick_slot("q", app, app.shared);  // not set: rewritten unchanged
    EXPECT_EQ(file(), "[{\"slot\":\"b\",\"name\":\"\",\"content\":\"\"}]");
    // Clearing does not check the key and has no error to give: a text that could never be a key
    // just matches no entry.
    clear_quick_slot("not a key", app, app.shared);
    EXPECT_EQ(keys(stored()), "b,");
}

TEST_F(QuickSlots, SetReplacesEveryDuplicateOfAHandEditedFile) {
    stored() = {{"a", "first", "1"}, {"a", "second", "2"}, {"c", "", ""}};
    set_quick_slot("a", "new", "3", app, app.shared);
    EXPECT_EQ(stored(), (std::vector<QuickSlot>{{"c", "", ""}, {"a", "new", "3"}}));
}

// The MCP tool's placement: the first entry of the key is overwritten where it stands
// and a later duplicate stays; an unset key is appended.
TEST_F(QuickSlots, KeepPlaceOverwritesTheFirstEntryOnly) {
    stored() = {{"a", "first", "1"}, {"c", "", ""}, {"a", "second", "2"}};
    EXPECT_EQ(error_of(set_quick_slot("a", "new", "3", app, app.shared, SlotPlacement::KeepPlace)), std::nullopt);
    EXPECT_EQ(error_of(set_quick_slot("5", "five", "5", app, app.shared, SlotPlacement::KeepPlace)), std::nullopt);
    const std::vector<QuickSlot> expected{{"a", "new", "3"}, {"c", "", ""}, {"a", "second", "2"}, {"5", "five", "5"}};
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(parse_quick_slots(*file()), expected);
    // Keeping the place does not relax the key check, and a refused key leaves the list as it was.
    EXPECT_EQ(error_of(set_quick_slot("A", "", "", app, app.shared, SlotPlacement::KeepPlace)), "Invalid slot: A");
    EXPECT_EQ(stored(), expected);
}

TEST_F(QuickSlots, FileRoundTripKeepsStoredOrderAndText) {
    // z is set before 1, so a file written in sorted order would fail the comparison. The quotes,
    // the line breaks and the three-byte character have to survive escaping and parsing.
    std::vector<QuickSlot> slots = {{"z", "label \"q\"", "line\nnext \xE2\x82\xAC"}, {"1", "", "[Files]\n/tmp/a"}};
    for (const QuickSlot& q : slots)
        ASSERT_EQ(error_of(set_quick_slot(q.slot, q.name, q.content, app, app.shared)), std::nullopt);
    EXPECT_EQ(load_quick_slots(app), slots);
}

TEST_F(QuickSlots, ReaderAcceptsArraysAndExtraMembersAndRewritesAsObjects) {
    // An entry may be an array in the order slot, name, content, or an object with its members in
    // any order. The unknown member colour is skipped along with its nested value, and blanks and
    // line ends around the array are allowed.
    write_text_file((*app.data_folder / "quick_slots.json"),
                    " [ [\"a\", \"n\", \"c\"],\n {\"content\": \"x\", \"colour\": [1, {\"k\": null}], \"name\": \"m\","
                    " \"slot\": \"b\"} ] \r\n");
    stored() = load_quick_slots(app);
    EXPECT_EQ(stored(), (std::vector<QuickSlot>{{"a", "n", "c"}, {"b", "m", "x"}}));
    // No entry has this key, so the command changes nothing but still saves. That shows how loaded
    // entries are written again: as compact objects, without colour.
    clear_quick_slot("none", app, app.shared);
    EXPECT_EQ(file(), "[{\"slot\":\"a\",\"name\":\"n\",\"content\":\"c\"},"
                      "{\"slot\":\"b\",\"name\":\"m\",\"content\":\"x\"}]");
}

TEST_F(QuickSlots, NoFileGivesNothingAndCreatesNothing) {
    EXPECT_TRUE(load_quick_slots(app).empty());
    EXPECT_TRUE(get_quick_slots(app.shared).empty());
    EXPECT_EQ(quick_slots_to_json({}), "[]");
    // Neither loading nor listing may create the data folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(app.root / "data"));
}
