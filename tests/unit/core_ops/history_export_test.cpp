/*
 * Runs export_history against a fake application and compares the file it leaves in the download
 * folder with the exact text expected. The fixture stops the clock, so the output name is known
 * before the export runs and the tests can open the file directly. The JSON form is checked
 * against a literal layout, against the JSON library's own printer, and by parsing it back into
 * entries. The later tests take away the folder or the right to write to it and look at the
 * answers given then.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "core/history_export.h"
#include "core/history_file.h"
#include "core/json_write.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

namespace {

class Export : public ::testing::Test {
protected:
    FakeAppHandle app;
    // Must stay below app: it takes app's clock by reference, and members are destroyed in reverse
    // order, so the clock source is reset while app still exists. The file name holds whole
    // seconds, so 1'700'000'123'456 ms becomes 1700000123 and the last 456 ms are dropped.
    FixedClock clock{app.own_run_parts.clock, 1'700'000'123'456};
    std::filesystem::path named(const std::string& ext) {
        return *app.downloads / ("tovarine_export_1700000123" + ext);
    }
};

// ordered_json keeps members in insertion order. The plain json type would sort them as
// created_at, id, pinned, tags, text, and the comparison with the exported text would fail.
nlohmann::ordered_json as_ordered_json(const std::vector<ClipItem>& items) {
    nlohmann::ordered_json arr = nlohmann::ordered_json::array();
    for (const ClipItem& c : items) {
        nlohmann::ordered_json o;
        o["id"] = c.id;
        o["text"] = c.text;
        o["pinned"] = c.pinned;
        o["created_at"] = c.created_at;
        o["tags"] = c.tags;
        arr.push_back(o);
    }
    return arr;
}

}  // namespace

TEST_F(Export, EmptyHistory) {
    CommandResult json = export_history("json", app, app.shared);
    ASSERT_TRUE(json.ok) << json.value;
    EXPECT_EQ(json.value, named(".json").string());
    EXPECT_EQ(read_text_file(named(".json")), "[]");

    CommandResult txt = export_history("txt", app, app.shared);
    ASSERT_TRUE(txt.ok);
    EXPECT_EQ(txt.value, named(".txt").string());
    EXPECT_EQ(read_text_file(named(".txt")), "");
}

TEST_F(Export, OnlyExactlyJsonGivesTheJsonForm) {
    app.shared.state.history.replace({clip(1, "a"), clip(2, "b")});
    for (const char* format : {"JSON", "csv", "", "json ", "txt"}) {
        // The stopped clock gives every export in this loop the same name. Without the removal, a
        // format that wrote nothing would pass on the file of the round before.
        std::filesystem::remove(named(".txt"));
        CommandResult r = export_history(format, app, app.shared);
        ASSERT_TRUE(r.ok) << format;
        EXPECT_EQ(r.value, named(".txt").string()) << format;
        EXPECT_EQ(read_text_file(named(".txt")), "a\n---\nb") << format;
    }
    // One check after the loop is enough, because no round removes a .json file: one written for
    // any of the formats would still be here.
    EXPECT_FALSE(std::filesystem::exists(named(".json")));
}

TEST_F(Export, TextFormJoinsStoredTextsUnchanged) {
    // The first entry contains the separator itself, and it is written without escaping. The three
    // entries therefore read as four pieces when split at the separator: the text form cannot be
    // turned back into entries.
    app.shared.state.history.replace({clip(3, "one\n---\ntwo"), clip(1, "[Image]\n0123456789abcdef"),
                                      clip(2, "[Files]\n/a\n/b")});
    ASSERT_TRUE(export_history("txt", app, app.shared).ok);
    EXPECT_EQ(read_text_file(named(".txt")), "one\n---\ntwo\n---\n[Image]\n0123456789abcdef\n---\n[Files]\n/a\n/b");
}

TEST_F(Export, JsonFormLayout) {
    app.shared.state.history.replace({clip(2, "x", true, 9, {"a", "b"}), clip(1, "y")});
    ASSERT_TRUE(export_history("json", app, app.shared).ok);
    EXPECT_EQ(read_text_file(named(".json")),
              "[\n"
              "  {\n"
              "    \"id\": 2,\n"
              "    \"text\": \"x\",\n"
              "    \"pinned\": true,\n"
              "    \"created_at\": 9,\n"
              "    \"tags\": [\n"
              "      \"a\",\n"
              "      \"b\"\n"
              "    ]\n"
              "  },\n"
              "  {\n"
              "    \"id\": 1,\n"
              "    \"text\": \"y\",\n"
              "    \"pinned\": false,\n"
              "    \"created_at\": 0,\n"
              "    \"tags\": []\n"
              "  }\n"
              "]");
}

TEST_F(Export, JsonFormMatchesTheLibraryPrettyPrinterAndReadsBack) {
    // Mixes short escapes, a control byte that has none (\x01), a slash, a three-byte UTF-8
    // character, an empty tag and the largest unsigned 64-bit time, which would change if it
    // passed through a signed integer or a double.
    std::vector<ClipItem> items = {clip(1, "q\"\\\b\f\n\r\t\x01/\xE2\x82\xAC", false, 18446744073709551615ull, {""}),
                                   clip(2, "", true, 0, {"t\n", "u"}), clip(3, "z")};
    EXPECT_EQ(history_to_pretty_json(items), dump_pretty(as_ordered_json(items)));
    EXPECT_EQ(parse_history(history_to_pretty_json(items)), items);
}

TEST_F(Export, MissingDownloadFolderIsCreated) {
    std::filesystem::remove_all(*app.downloads);
    // Two levels are missing here, new-home and Downloads, so creating only the last one would not
    // be enough.
    app.downloads = app.root / "new-home" / "Downloads";
    CommandResult r = export_history("json", app, app.shared);
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(std::filesystem::path(r.value).parent_path(), *app.downloads);
    EXPECT_TRUE(std::filesystem::is_regular_file(r.value));
}

TEST_F(Export, FileInPlaceOfTheDownloadFolderFailsAndUnknownFolderIsAnUnknownPath) {
    std::filesystem::remove_all(*app.downloads);
    {
        // The unnamed stream is destroyed at the end of the statement, which writes and closes the
        // file before the export runs.
        std::ofstream(*app.downloads) << "x";
    }
    CommandResult r = export_history("json", app, app.shared);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.value.empty());
    EXPECT_TRUE(std::filesystem::is_regular_file(*app.downloads));

    app.downloads.reset();
    EXPECT_EQ(export_history("txt", app, app.shared).value, "unknown path");
}

TEST_F(Export, WriteFailureAnswersTheSystemsDescription) {
    if (::geteuid() == 0) {
        // Root writes into read-only folders; a folder in the export's place fails for anyone.
        std::filesystem::create_directories(named(".json"));
    } else {
        using std::filesystem::perms;
        std::filesystem::permissions(*app.downloads, perms::owner_read | perms::owner_exec);
    }
    CommandResult r = export_history("json", app, app.shared);
    // Given back before the assertions, since ASSERT_TRUE leaves the function at once and would
    // leave the folder read-only.
    std::filesystem::permissions(*app.downloads, std::filesystem::perms::owner_all);
    EXPECT_FALSE(r.ok);
    ASSERT_TRUE(r.value.is_string());
    const std::string err = r.value.get<std::string>();
    EXPECT_TRUE(err == "Is a directory" || err == "Permission denied") << err;
}
