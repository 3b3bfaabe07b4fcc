/*
 * Checks the way of the history from memory to history.json and back, and the state file writer
 * underneath. Raw text is put in place by write_raw or parsed directly to see what the reader
 * takes; entries are encoded with history_to_json or stored with save_state and compared byte for
 * byte or after loading. A refused file loads as an empty history, so the tests also look at the
 * folder to see that its content was kept. The last tests cover permissions, the order of
 * competing writes and the reporting of a failed one.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "core/history_file.h"
#include "core/state_file.h"
#include "support/fake_app_handle.h"

using namespace tov;
using tov::testing::FakeAppHandle;

namespace {

// The folder is made first because a stream does not create it. The unnamed stream closes at the
// end of its statement, so the bytes are in the file before the caller goes on to load it.
void write_raw(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

}  // namespace

TEST(HistoryFile, ReaderAcceptsAndRefuses) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t entries;  // expected count; 0 also for refused files
    };
    // A valid entry with exactly the five known members. Put in twice it still counts as two
    // entries: the reader does not refuse a repeated id.
    const std::string one = R"({"id":1,"text":"a","pinned":false,"created_at":5,"tags":[]})";
    // One bad entry refuses the whole file. Numbers must be written as plain integers, so 5.0 and
    // 1e3 fail although their values are whole, and 18446744073709551616 is one more than 64 bits
    // can hold. An unknown member is skipped, but not when its name comes twice.
    const Case cases[] = {
        {"empty array", "[]", 0},
        {"line feeds around", "\n[]\n", 0},
        {"one entry", "[" + one + "]", 1},
        {"members in any order", R"([{"tags":["x"],"created_at":5,"pinned":true,"text":"a","id":1}])", 1},
        {"unknown member skipped", R"([{"id":1,"text":"a","pinned":false,"created_at":5,"tags":[],"extra":{"k":[null]}}])", 1},
        {"record as array", R"([[3,"t",true,9,["tag"]]])", 1},
        {"two entries", "[" + one + "," + one + "]", 2},
        {"trailing letter", "[] x", 0},
        {"byte-order mark", "\xEF\xBB\xBF[]", 0},
        {"missing tags", R"([{"id":1,"text":"a","pinned":false,"created_at":5}])", 0},
        {"repeated member", R"([{"id":1,"id":2,"text":"a","pinned":false,"created_at":5,"tags":[]}])", 0},
        {"array short", R"([[3,"t",true,9]])", 0},
        {"array long", R"([[3,"t",true,9,[],1]])", 0},
        {"null text", R"([{"id":1,"text":null,"pinned":false,"created_at":5,"tags":[]}])", 0},
        {"negative id", R"([{"id":-1,"text":"a","pinned":false,"created_at":5,"tags":[]}])", 0},
        {"fractional time", R"([{"id":1,"text":"a","pinned":false,"created_at":5.0,"tags":[]}])", 0},
        {"exponent id", R"([{"id":1e3,"text":"a","pinned":false,"created_at":5,"tags":[]}])", 0},
        {"id beyond 64 bits", R"([{"id":18446744073709551616,"text":"a","pinned":false,"created_at":5,"tags":[]}])", 0},
        {"string id", R"([{"id":"1","text":"a","pinned":false,"created_at":5,"tags":[]}])", 0},
        {"pinned as number", R"([{"id":1,"text":"a","pinned":0,"created_at":5,"tags":[]}])", 0},
        {"tag not a string", R"([{"id":1,"text":"a","pinned":false,"created_at":5,"tags":[1]}])", 0},
        {"not UTF-8", "[{\"id\":1,\"text\":\"\xFF\",\"pinned\":false,\"created_at\":5,\"tags\":[]}]", 0},
        {"object not array", "{}", 0},
        {"unknown member twice", R"([{"id":1,"text":"a","pinned":false,"created_at":5,"tags":[],"x":1,"x":2}])", 0},
        {"escaped surrogate pair", R"([{"id":1,"text":"\ud83d\ude00","pinned":false,"created_at":5,"tags":[]}])", 1},
        {"lone surrogate", R"([{"id":1,"text":"\ud83d","pinned":false,"created_at":5,"tags":[]}])", 0},
        {"raw control character", "[{\"id\":1,\"text\":\"a\x01\",\"pinned\":false,\"created_at\":5,\"tags\":[]}]", 0},
        {"trailing comma", R"([{"id":1,"text":"a","pinned":false,"created_at":5,"tags":[]},])", 0},
        {"leading zero", R"([{"id":01,"text":"a","pinned":false,"created_at":5,"tags":[]}])", 0},
    };
    for (const Case& c : cases) {
        // Each case gets its own handle and so its own folder: a file refused in one case cannot
        // affect the next.
        FakeAppHandle app;
        write_raw(*history_path(app), c.text);
        EXPECT_EQ(load_history(app).size(), c.entries) << c.name;
    }
}

TEST(HistoryFile, ArrayRecordReadsFieldsInOrder) {
    // In the array form the position alone names the field: id, text, pinned, created_at, tags.
    auto items = parse_history(R"([[3,"t",true,9,["tag"]]])");
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0], (ClipItem{3, "t", true, 9, {"tag"}}));
}

TEST(HistoryFile, CompactFormAndRoundTrip) {
    FakeAppHandle app;
    EXPECT_EQ(history_to_json({}), "[]");
    // The first text mixes characters that JSON must escape with two that it need not, the slash
    // and the delete character 0x7f; the second holds sequences of two, three and four bytes.
    std::vector<ClipItem> items = {
        {7, "quote \" backslash \\ slash / tab\t nl\n cr\r ff\f bs\b bell\x07 del\x7f", true, 42, {"a", "b"}},
        {8, "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", false, 0, {}},
    };
    EXPECT_EQ(history_to_json({items[1]}),
              "[{\"id\":8,\"text\":\"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80\",\"pinned\":false,"
              "\"created_at\":0,\"tags\":[]}]");
    EXPECT_NE(history_to_json({items[0]}).find(R"(quote \" backslash \\ slash / tab\t nl\n cr\r ff\f bs\b bell\u0007 del)"),
              std::string::npos);
    save_state(app, kHistoryFile, items);
    EXPECT_EQ(load_history(app), items);
}

TEST(HistoryFile, EveryControlCharacterRoundTrips) {
    std::string text;
    for (int c = 0; c < 0x20; ++c) text.push_back(static_cast<char>(c));
    std::string json = history_to_json({{1, text, false, 1, {}}});
    // The compact form has no line breaks or indentation of its own, so a raw control character
    // found here could come only from the text.
    for (int c = 0; c < 0x20; ++c) EXPECT_EQ(json.find(static_cast<char>(c)), std::string::npos) << c;
    EXPECT_NE(json.find("\\u001f"), std::string::npos);
    auto back = parse_history(json);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)[0].text, text);
}

// Plain runs are skipped several bytes at a time: a character to escape must be found
// wherever it stands in a long text, next to UTF-8 sequences too.
TEST(HistoryFile, EscapesAreFoundAtEveryPlaceOfALongText) {
    // The literal is split after \xA9 because the letters d, e and f would otherwise be read as
    // further hex digits of the escape.
    const std::string plain = "abc\xC3\xA9" "defgh\xF0\x9F\x98\x80" "ijklmnop";  // 24 bytes, no escapes
    const std::vector<std::string> specials = {"\"", "\\", "\n", std::string(1, '\0'), "\x01", "\x1f", "\x7f"};
    for (const std::string& special : specials) {
        for (std::size_t at = 0; at <= plain.size(); ++at) {
            // A special character put inside a sequence would make the text invalid UTF-8, which
            // dump() below answers with an exception. Place 4, for example, is the second byte of
            // the é and is skipped; places 3 and 5 on either side of it are tried.
            if (at < plain.size() && (static_cast<unsigned char>(plain[at]) & 0xC0) == 0x80) continue;  // inside a character
            std::string text = plain.substr(0, at) + special + plain.substr(at);
            std::string json = history_to_json({{1, text, false, 1, {}}});
            // The JSON library serves as an independent encoder for the text; the rest of the
            // entry is fixed.
            std::string expected = "[{\"id\":1,\"text\":" + nlohmann::json(text).dump() +
                                   ",\"pinned\":false,\"created_at\":1,\"tags\":[]}]";
            EXPECT_EQ(json, expected) << "byte " << int(static_cast<unsigned char>(special[0])) << " at " << at;
        }
    }
}

// The save hands the file its text in pieces: a history larger than the pieces and the
// writer's slices is on disk exactly as encoded in one go, loads back whole, and leaves
// no second copy behind.
TEST(HistoryFile, ALargeSaveIsWrittenWhole) {
    FakeAppHandle app;
    std::vector<ClipItem> items;
    for (std::uint64_t i = 0; i < 30000; ++i)
        items.push_back({i, "entry " + std::to_string(i) + " " + std::string(200, 'x'), i % 7 == 0, 1700000000 + i, {}});
    // One entry of 5 MiB without anything to escape, then quotes at its very end: they must still
    // be found after the long plain run.
    items.push_back({30000, std::string(5u << 20, 'y') + "\"end\"", false, 1, {"big"}});
    save_state(app, kHistoryFile, items);
    // Saved again over the large file, whose old content is let go of after the rename.
    items[3].pinned = !items[3].pinned;
    save_state(app, kHistoryFile, items);
    auto stored = read_file(*history_path(app));
    ASSERT_TRUE(stored);
    // The texts alone exceed this bound: 30000 times 200 bytes plus 5 MiB is 11242880, against
    // 10485760.
    EXPECT_GT(stored->size(), std::size_t(10) << 20);
    // Compared inside EXPECT_TRUE so that a failure does not print two texts of more than ten
    // megabytes.
    EXPECT_TRUE(*stored == history_to_json(items));
    EXPECT_TRUE(load_history(app) == items);
    // Once the writes are over, nothing but the file is left in the folder.
    EXPECT_TRUE(wait_for_state_writes(app.own_run_parts.writer, std::chrono::seconds(10)));
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(history_path(app)->parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"history.json"});
}

TEST(HistoryFile, ExtraKeyIsDroppedOnNextSave) {
    FakeAppHandle app;
    write_raw(*history_path(app), R"([{"id":1,"text":"a","pinned":false,"created_at":5,"tags":[],"x":1}])");
    auto items = load_history(app);
    ASSERT_EQ(items.size(), 1u);
    // The loaded entry has no place for the extra member, so writing it back yields the five known
    // ones.
    save_state(app, kHistoryFile, items);
    EXPECT_EQ(*read_file(*history_path(app)), R"([{"id":1,"text":"a","pinned":false,"created_at":5,"tags":[]}])");
}

TEST(HistoryFile, RefusedFileIsKeptAsideBeforeItIsReplaced) {
    FakeAppHandle app;
    // The tags are missing, which is enough to have the file refused.
    const std::string damaged = R"([{"id":1,"text":"precious","pinned":false,"created_at":5}])";
    write_raw(*history_path(app), damaged);
    // The refused file looks like an empty history to the caller, so the save that follows would
    // wipe out the old entries if they were not moved away first.
    EXPECT_TRUE(load_history(app).empty());
    save_state(app, kHistoryFile, {{1, "new", false, 1, {}}});
    int asides = 0;
    for (auto& e : std::filesystem::directory_iterator(*app.data_folder)) {
        // Searching backwards from position 0 can match only at the start of the name, which makes
        // this a test for the prefix.
        if (e.path().filename().string().rfind("history.json.unreadable-", 0) == 0) {
            ++asides;
            EXPECT_EQ(*read_file(e.path()), damaged);
        }
    }
    EXPECT_EQ(asides, 1);
    EXPECT_EQ(load_history(app).size(), 1u);
}

TEST(HistoryFile, NoFolderMeansNoLoadAndNoSave) {
    FakeAppHandle app;
    app.data_folder.reset();
    save_state(app, kHistoryFile, {{1, "a", false, 1, {}}});
    EXPECT_TRUE(load_history(app).empty());
    EXPECT_FALSE(std::filesystem::exists(app.root / "data"));
}

TEST(StateFile, FoldersAndFilesAreOwnerOnly) {
    FakeAppHandle app;
    // An empty history is saved like any other, so this call creates both the folder and the file.
    save_state(app, kHistoryFile, {});
    struct stat st{};
    ASSERT_EQ(::stat(app.data_folder->c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(history_path(app)->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    int files = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(*app.data_folder)) ++files;
    EXPECT_EQ(files, 1);
}

TEST(StateFile, AnOlderTicketNeverOverwritesANewerWrite) {
    FakeAppHandle app;
    auto path = *app.data_folder / "x.json";
    StateFileWriter& writer = app.own_run_parts.writer;
    // The order in which tickets are drawn decides which content wins, not the order in which the
    // writes arrive.
    auto older = state_file_ticket(writer, path);
    auto newer = state_file_ticket(writer, path);
    EXPECT_TRUE(write_state_file(writer, path, "new", newer).ok());
    // The late write reports success although it leaves the file alone: its content was already
    // out of date.
    EXPECT_TRUE(write_state_file(writer, path, "old", older).ok());
    EXPECT_EQ(*read_file(path), "new");
}

TEST(StateFile, ReportsTheFailure) {
    FakeAppHandle app;
    std::filesystem::create_directories(app.root / "blocked");
    // Here blocked exists but sub does not.
    Outcome written = write_state_file(app.own_run_parts.writer, app.root / "blocked" / "sub" / "f.json", "x");
    EXPECT_TRUE(written.ok());  // the folder is created
    write_raw(app.root / "plainfile", "x");
    // A plain file in the folder's place stops the write for root as well, which a folder without
    // write permission would not.
    written = write_state_file(app.own_run_parts.writer, app.root / "plainfile" / "f.json", "x");
    ASSERT_TRUE(written.failed());
    EXPECT_FALSE(written.error().empty());
}
