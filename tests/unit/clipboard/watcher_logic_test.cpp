/*
 * Sets up a fake clipboard and a foreground path, runs clipboard_watch_pass by hand, and checks
 * the outcome it returns together with the history, events and files it leaves. What a pass learns
 * lives in two places: app.shared.state holds the history, the skip flag and the last text, while
 * memory carries what the watcher knows from one pass to the next. The order of passes within a
 * test therefore matters, and a second pass over the same content gives a different outcome. The
 * pure helpers are tested directly, and the last tests cover the write side that leaves marks for
 * the next pass.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/bmp_image.h"
#include "core/capture_bounds.h"
#include "core/clipboard_watcher.h"
#include "core/clipboard_write.h"
#include "core/list_edits.h"
#include "core/ports/foreground_app.h"
#include "core/state_file.h"
#include "support/fake_app_handle.h"
#include "support/fake_clipboard.h"
#include "support/outcome_text.h"
#include "support/picture_files.h"
#include "support/watcher_fixture.h"

namespace tov {
namespace {

using testing::encode_bmp;
using testing::picture_key;
using testing::store_picture_file;
using testing::wait_for_pictures;

using WatcherLogic = testing::WatcherFixture<>;

// The name is the last path component in lower case, with each trailing ".exe" removed whatever
// its letter case: "/x/tool.exe.exe" gives "tool". Lower-casing reaches beyond ASCII, as "ÄRGER"
// shows. A path that ends in "/" or is empty has no last component and gives no name, which is
// different from an empty name.
TEST(WatcherHelpers, AppNameFromExecutablePath) {
    struct Case {
        const char* path;
        std::optional<std::string> name;
    } cases[] = {
        {"/usr/bin/gedit", "gedit"},
        {"/opt/App/KeePassXC", "keepassxc"},
        {"/opt/wine/NOTEPAD.EXE", "notepad"},
        {"/x/tool.exe.exe", "tool"},
        {"/x/ÄRGER", "ärger"},
        {"/opt/Bad\xFF.EXE", "bad\xEF\xBF\xBD"},  // not UTF-8: U+FFFD, as in the running list
        {"/usr/bin/", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(app_name_from_executable_path(c.path), c.name) << c.path;
}

// The key is a running hash, key * 31 + byte, printed as 16 hexadecimal digits with leading zeros.
// It names the picture's file and stands in its history entry, so changing the formula would cut
// stored entries off from their files.
TEST(WatcherHelpers, PictureKeyCoversEveryByte) {
    EXPECT_EQ(picture_key(""), "0000000000000000");
    EXPECT_EQ(picture_key("\x01\x02"), "0000000000000021");  // 1 * 31 + 2
    // Two pictures that agree in their first 1024 bytes (headers and the bottom row)
    // get different keys.
    std::string a(4000, 'x'), b = a;
    // Changing the very last byte catches a hash that stops early, which would give two different
    // pictures one file name.
    b[3999] = 'y';
    EXPECT_NE(picture_key(a), picture_key(b));
    EXPECT_EQ(picture_key(a).size(), 16u);
}

// The arguments are the present time and the last backup in seconds, then the interval in hours.
// An interval of 0 turns automatic backups off, and a backup falls due at exactly the full
// interval: 3600 s is due for 1 hour, 3599 s is not.
TEST(WatcherHelpers, AutomaticBackupDue) {
    EXPECT_FALSE(automatic_backup_due(1000, 0, 0));
    EXPECT_TRUE(automatic_backup_due(3600, 0, 1));
    EXPECT_FALSE(automatic_backup_due(3599, 0, 1));
    EXPECT_TRUE(automatic_backup_due(100, 200, 1));  // a last backup in the future counts as due
    // 4294967295 hours: in 32 bits the product would wrap to a few hours.
    EXPECT_FALSE(automatic_backup_due(100000000, 1, 0xFFFFFFFFu));
    // With the wrapped product of 1904 s, the 999999 s that have passed would count as due, so the
    // multiplication has to be done in 64 bits.
    EXPECT_FALSE(automatic_backup_due(1000000, 1, 1193047u));  // 1193047 * 3600 wraps 32 bits to 1904
}

// The result holds zero-based positions in the list, not entry ids, in ascending order: with 1 and
// 3 pinned, 0 and 2 remain.
TEST(WatcherHelpers, UnpinnedEntryIndices) {
    std::vector<ClipItem> items(4);
    items[1].pinned = true;
    items[3].pinned = true;
    EXPECT_EQ(unpinned_entry_indices(items), (std::vector<std::uint64_t>{0, 2}));
}

TEST_F(WatcherLogic, WriteBetweenReadAndLockDropsThePass) {
    clipboard.text = "old content";
    // The hook runs in the middle of the pass's read and takes the state mutex itself, so a pass
    // must not hold that mutex while it reads the clipboard.
    clipboard.during_text_read = [&] {
        // The user picks an entry while the watcher reads the clipboard.
        write_to_clipboard(app, app.shared, "picked entry");
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        // With the flag cleared, the skip can't reveal the write. The pass has to notice by other
        // means that the state has moved on since it began reading, or it would record "old
        // content" after the newer write.
        app.shared.state.skip_next_capture = false;  // as if a pass had consumed the flag
    };
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Stale);
    EXPECT_TRUE(history().empty());
    clipboard.during_text_read = nullptr;
    // The clipboard now holds "picked entry", which the write already stored as the last text, so
    // nothing is added.
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unchanged);
    EXPECT_TRUE(history().empty());
}

// A copy made under an excluded application stays withheld after the focus moves on, because the
// clipboard still has the same identity. Without that memory, switching windows would be enough to
// record the password.
TEST_F(WatcherLogic, ContentSeenWhileExcludedIsNeverRecorded) {
    app.shared.state.excluded_apps = {"keepass"};
    foreground.path = "/usr/bin/keepassxc";
    clipboard.text = "hunter2";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Excluded);
    foreground.path = "/usr/bin/gedit";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Withheld);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Withheld);
    EXPECT_TRUE(history().empty());
    // The last text stays empty too, so withheld content doesn't leak into the state by that way.
    EXPECT_EQ(app.shared.state.last_text, "");
    clipboard.text = "next copy";
    // A new identity marks a new copy, which ends the withholding.
    clipboard.identity = "owner-2";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].text, "next copy");
}

// Exclusion looks for each entry inside the foreground name. With no name there is nothing to
// search, so even the empty entry excludes nothing; once a path is set, the same list excludes the
// copy.
TEST_F(WatcherLogic, NoForegroundNameMeansNoExclusionTest) {
    app.shared.state.excluded_apps = {""};  // an empty entry matches every name
    clipboard.text = "captured";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    foreground.path = "/usr/bin/anything";
    clipboard.text = "not captured";
    clipboard.identity = "owner-2";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Excluded);
}

TEST_F(WatcherLogic, SecretCopyIsNotRecorded) {
    clipboard.text = "s3cret";
    clipboard.secret = true;
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Secret);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Withheld);
    EXPECT_TRUE(history().empty());
    // Nothing reaches the disk either: a refused copy must not cause the history to be saved.
    EXPECT_FALSE(std::filesystem::exists(*app.data_folder / "history.json"));
}

// Known types come first, in the order of the known list and not of the offer, each once even if
// offered twice. They are found anywhere in the offer, even after 100000 others, while other
// picture types come from its head. The total stays within kMaxTargetsConsidered, so an
// application offering a huge list can't make the watcher ask without end.
TEST(WatcherHelpers, PictureTypesToAskAreBounded) {
    const std::vector<std::string> known{"image/png", "image/bmp", "image/jpeg"};
    std::vector<std::string> many;
    for (int i = 0; i < 100000; ++i) many.push_back("image/x-" + std::to_string(i));
    std::vector<std::string> with_known = many;
    with_known.push_back("image/jpeg");  // far down the list
    with_known.insert(with_known.begin() + 10, "image/png");
    struct Case {
        const char* name;
        std::vector<std::string> offered;
        std::vector<std::string> first;  // the types asked for first
        std::size_t asked;
    } cases[] = {
        {"known types first, in their order", {"text/plain", "image/x-a", "image/jpeg", "image/png", "image/png"},
         {"image/png", "image/jpeg", "image/x-a"}, 3},
        {"no pictures", {"UTF8_STRING", "TARGETS"}, {}, 0},
        {"a long list", many, {"image/x-0", "image/x-1"}, kMaxTargetsConsidered},
        {"a long list with known types anywhere", with_known, {"image/png", "image/jpeg", "image/x-0"},
         kMaxTargetsConsidered},
    };
    for (auto& c : cases) {
        auto asked = picture_types_to_ask(c.offered, known);
        EXPECT_EQ(asked.size(), c.asked) << c.name;
        // This has to stop the test when it fails, since the next line would otherwise read past
        // the end of the list.
        ASSERT_GE(asked.size(), c.first.size()) << c.name;
        EXPECT_EQ(std::vector<std::string>(asked.begin(), asked.begin() + long(c.first.size())), c.first) << c.name;
    }
    // Only the head of a long list is looked at for other types.
    auto asked = picture_types_to_ask(many, known);
    EXPECT_EQ(asked.back(), "image/x-" + std::to_string(kMaxTargetsConsidered - 1));
}

TEST_F(WatcherLogic, PictureFileIsWrittenOnceWhileThePictureStays) {
    RgbaImage img;
    img.width = 2;
    img.height = 2;
    img.rgba.assign(16, 77);
    clipboard.image_bmp = encode_bmp(img);
    // The picture is stored off the pass, and recorded once it is.
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Converting);
    // The first pass creates the picture store, and the wait below dereferences it. The history
    // may be checked only after that wait, because the entry is added when the file has been
    // stored.
    ASSERT_TRUE(memory.pictures);
    ASSERT_TRUE(wait_for_pictures(*memory.pictures, std::chrono::seconds(10)));
    std::string key = picture_key(*clipboard.image_bmp);
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].text, "[Image]\n" + key);
    EXPECT_EQ(app.events_named("clip-updated").size(), 1u);
    auto file = *images_dir(app) / (key + ".bin");
    EXPECT_EQ(read_file(file), clipboard.image_bmp);
    // The inode is compared because a rewrite with equal bytes through a new file would pass a
    // comparison of contents.
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unchanged);
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
}

// One matching entry is enough. The foreground name is lower-cased and loses ".exe" before the
// search, but the entries are used as they stand: "OneNote.exe" becomes "onenote" and contains
// "note", while "Notepad" isn't found in "notepad".
TEST_F(WatcherLogic, ExclusionIsASubstringTestOnTheLowerCaseName) {
    struct Case {
        std::vector<std::string> excluded;
        const char* executable;
        bool excluded_pass;
    } cases[] = {
        {{"note"}, "/usr/bin/notepad", true},
        {{"note"}, "/opt/OneNote.exe", true},
        {{"Notepad"}, "/usr/bin/notepad", false},  // an upper-case file entry never matches
        {{"gedit.exe"}, "/x/gedit.exe", false},    // the foreground name has lost its ".exe"
        {{"zzz", "edi"}, "/usr/bin/gedit", true},
        {{}, "/usr/bin/gedit", false},
    };
    int n = 0;
    for (auto& c : cases) {
        app.shared.state.excluded_apps = c.excluded;
        foreground.path = c.executable;
        clipboard.text = "copy " + std::to_string(n);
        clipboard.identity = "owner-" + std::to_string(n++);
        // Fresh memory keeps a copy withheld in one case from affecting the outcome of the next.
        memory = {};
        EXPECT_EQ(clipboard_watch_pass(app, memory), c.excluded_pass ? PassOutcome::Excluded : PassOutcome::Added)
            << c.executable;
    }
}

// The limit is 100000 characters, marker included: "[Files]\n/" has 9 and many.substr(10) has
// 99991, which together just fit. Text that begins with "[Image]\n" is exempt, so 100009
// characters are still added.
TEST_F(WatcherLogic, CaptureRules) {
    const std::string many(100001, 'x');
    struct Case {
        std::string text;
        PassOutcome outcome;
    } cases[] = {
        {"[Files]\n/" + many, PassOutcome::TooLong},  // a file list has the same bound
        {"[Files]\n/" + many.substr(10), PassOutcome::Added},  // 100000 characters, marker included
        {"[Image]\n" + many, PassOutcome::Added},    // plain text that looks like a picture entry
        {"[Files]" + many, PassOutcome::TooLong},    // no line break: plain text
        {many, PassOutcome::TooLong},
        {many.substr(1), PassOutcome::Added},        // exactly 100000 characters
    };
    for (auto& c : cases) {
        clipboard.text = c.text;
        EXPECT_EQ(clipboard_watch_pass(app, memory), c.outcome) << c.text.substr(0, 10);
    }
    EXPECT_EQ(history().size(), 3u);
    // Only a picture read from the clipboard writes a picture file.
    EXPECT_FALSE(std::filesystem::exists(*images_dir(app)));
}

// A nonzero sending count stands for a paste in progress. The pass that meets it must not remember
// the content as seen, or the pass after the paste would miss the copy.
TEST_F(WatcherLogic, NothingIsReadWhilePasting) {
    clipboard.text = "during a paste";
    app.own_run_parts.pastes->sending.store(1);
    PassOutcome outcome = clipboard_watch_pass(app, memory);
    app.own_run_parts.pastes->sending.store(0);
    EXPECT_EQ(outcome, PassOutcome::Pasting);
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
}

TEST_F(WatcherLogic, RecopyNeitherTrimsNorBacksUp) {
    app.shared.state.max_history = 10;
    app.shared.state.interval_hours = 1;
    for (const char* text : {"A", "B"}) {
        clipboard.text = text;
        ASSERT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Added);
    }
    app.shared.state.history.edit([](History::Entries& items) {
        items[0].tags = {"kept"};
        items[0].pinned = true;
    });
    // Due again, and over the limit: a re-copy still neither backs up nor trims.
    app.shared.state.last_backup_at = 0;
    // Two entries now exceed a limit of 1, and a last backup at 0 is long overdue. Adding an entry
    // would act on both, so the backups folder is removed first to show that the re-copy makes no
    // new one.
    app.shared.state.max_history = 1;
    std::filesystem::remove_all(*app.data_folder / "backups");
    clipboard.text = "A";
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Recopied);
    auto items = history();
    ASSERT_EQ(items.size(), 2u);
    // The existing entry moves to the newest place with its tags and pin, instead of being
    // recorded afresh without them.
    EXPECT_EQ(items[1].text, "A");
    EXPECT_EQ(items[1].id, 2u);
    EXPECT_EQ(items[1].tags, std::vector<std::string>{"kept"});
    EXPECT_TRUE(items[1].pinned);
    EXPECT_FALSE(std::filesystem::exists(*app.data_folder / "backups"));
    EXPECT_EQ(app.shared.state.last_backup_at, 0u);
    // Two additions and one re-copy: moving an entry is announced as well.
    EXPECT_EQ(app.events_named("clip-updated").size(), 3u);
}

// A marker counts only when what follows it is usable. A picture needs 16 lower-case hexadecimal
// digits and a stored file; "../../../etc/pas" has the right length but the wrong characters, so
// it is written as text. A file list needs at least one path that isn't blank, and a trailing "\r"
// stays part of the name. A stored picture that is too short gives an error, with no fallback to
// text.
TEST_F(WatcherLogic, WriteClipChoosesTheFormByMarker) {
    std::string bmp = encode_bmp(RgbaImage{1, 1, {1, 2, 3, 255}});
    std::string key = picture_key(bmp);
    store_picture_file(app, key, bmp);
    store_picture_file(app, "00000000000000aa", "BM too short");
    struct Case {
        std::string text;
        std::optional<std::string> error;
        std::string written;
    } cases[] = {
        {"[Image]\n" + key, std::nullopt, "image:" + std::to_string(bmp.size())},
        {"[Image]\n00000000000000aa", "OS error 1462: Incorrect size argument.", ""},
        {"[Image]\n", std::nullopt, "text:[Image]\n"},
        {"[Image]\n" + std::string(16, 'A'), std::nullopt, "text:[Image]\n" + std::string(16, 'A')},
        {"[Image]\n../../../etc/pas", std::nullopt, "text:[Image]\n../../../etc/pas"},
        {"[Image]\n0000000000000001", std::nullopt, "text:[Image]\n0000000000000001"},  // no such file
        {"[image]\n" + key, std::nullopt, "text:[image]\n" + key},
        {"[Files]\n/a/b\n\n/c d\r", std::nullopt, "files:/a/b|/c d\r"},
        {"[Files]\n\n\n", std::nullopt, "text:[Files]\n\n\n"},
        {"[Files]", std::nullopt, "text:[Files]"},
        {"plain", std::nullopt, "text:plain"},
    };
    for (auto& c : cases) {
        clipboard.written.clear();
        EXPECT_EQ(error_of(write_clip_to_clipboard(app, c.text)), c.error) << c.text;
        // An empty expectation means that nothing at all was written, not that an empty text was.
        if (c.written.empty())
            EXPECT_TRUE(clipboard.written.empty()) << c.text;
        else
            EXPECT_EQ(clipboard.written, std::vector<std::string>{c.written}) << c.text;
    }
}

// The write leaves three marks: the skip flag, the last text and the write count. The first pass
// uses up the skip; the second reads "mine", finds it equal to the last text and so doesn't record
// the program's own write.
TEST_F(WatcherLogic, WriteMarksTheWriteForTheWatcher) {
    EXPECT_EQ(error_of(write_to_clipboard(app, app.shared, "mine")), std::nullopt);
    EXPECT_TRUE(app.shared.state.skip_next_capture);
    EXPECT_EQ(app.shared.state.last_text, "mine");
    EXPECT_EQ(app.shared.state.clipboard_write_count, 1u);
    EXPECT_TRUE(app.window_ops.empty());
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Skipped);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unchanged);
}

}  // namespace
}  // namespace tov
