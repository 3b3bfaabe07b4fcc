/*
 * Checks the list of excluded app names, which lives in the shared state and is mirrored to a JSON
 * file. Adding and removing lower-case their argument, change the list and save it, while loading
 * takes the file as it stands. Mixed-case entries can therefore exist, and the tests cover how
 * they behave.
 */
#include <gtest/gtest.h>

#include "core/excluded_apps.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

namespace {

class ExcludedApps : public ::testing::Test {
protected:
    FakeAppHandle app;
    // Returns a reference, so a test can plant entries directly and bypass the lower-casing.
    std::vector<std::string>& stored() { return app.shared.state.excluded_apps; }
    // Gives nothing when the file is absent, which the tests use to tell whether a save took
    // place.
    std::optional<std::string> file() { return read_text_file(*excluded_apps_path(app)); }
};

}  // namespace

TEST_F(ExcludedApps, AddLowerCasesAndKeepsEverythingElse) {
    add_excluded_app("KeePassXC", app, app.shared);
    add_excluded_app(" Some App.EXE ", app, app.shared);
    add_excluded_app("\xC3\x84RGER", app, app.shared);  // "ÄRGER"
    // Even an empty name is stored, and the spaces around the second name are kept: only the case
    // changes.
    add_excluded_app("", app, app.shared);
    EXPECT_EQ(stored(), (std::vector<std::string>{"keepassxc", " some app.exe ", "\xC3\xA4rger", ""}));
    EXPECT_EQ(file(), "[\"keepassxc\",\" some app.exe \",\"\xC3\xA4rger\",\"\"]");
    EXPECT_EQ(get_excluded_apps(app.shared), stored());
}

TEST_F(ExcludedApps, AddingANamePresentInAnyCaseWritesNoFile) {
    add_excluded_app("Term", app, app.shared);
    // With the file deleted first, any save by the next two calls would bring it back.
    std::filesystem::remove(*excluded_apps_path(app));
    add_excluded_app("TERM", app, app.shared);
    add_excluded_app("term", app, app.shared);
    EXPECT_EQ(stored(), (std::vector<std::string>{"term"}));
    EXPECT_FALSE(file());
}

TEST_F(ExcludedApps, RemoveLowerCasesItsArgumentAndAlwaysSaves) {
    stored() = {"a", "mail", "Mail", "mail", "b"};
    // Every "mail" goes, but "Mail" stays, because the lower-cased argument is compared exactly
    // with the stored names.
    remove_excluded_app("MAIL", app, app.shared);
    EXPECT_EQ(stored(), (std::vector<std::string>{"a", "Mail", "b"}));
    EXPECT_EQ(file(), "[\"a\",\"Mail\",\"b\"]");

    // Nothing matches this time, yet the file must reappear: removal saves even when the list is
    // unchanged.
    std::filesystem::remove(*excluded_apps_path(app));
    remove_excluded_app("Mail", app, app.shared);  // a hand-written upper-case entry stays
    EXPECT_EQ(stored(), (std::vector<std::string>{"a", "Mail", "b"}));
    EXPECT_EQ(file(), "[\"a\",\"Mail\",\"b\"]");
}

TEST_F(ExcludedApps, FileIsReadUnfiltered) {
    write_text_file(*excluded_apps_path(app), " [ \"Upper\" , \"x\", \"x\" ]\n");
    // Neither the capital nor the duplicate is corrected on loading.
    EXPECT_EQ(load_excluded_apps(app), (std::vector<std::string>{"Upper", "x", "x"}));
}

TEST_F(ExcludedApps, Reader) {
    struct Case {
        const char* text;
        bool ok;
    };
    // One element that is not a string, or one invalid UTF-8 sequence, refuses the whole list; no
    // partial result is kept.
    const Case cases[] = {
        {"[]", true},          {"[\"a\",\"b\"]", true}, {"\t[\"a\"]\r\n", true}, {"{}", false},
        {"[\"a\",null]", false}, {"[\"a\",1]", false},  {"[[\"a\"]]", false},    {"[\"a\"] ]", false},
        {"\"a\"", false},      {"\xEF\xBB\xBF[]", false}, {"[\"\xC0\xAF\"]", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_excluded_apps(c.text).has_value(), c.ok) << c.text;
}
