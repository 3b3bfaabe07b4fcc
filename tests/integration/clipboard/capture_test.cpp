/*
 * Drives the clipboard watcher against a real X server, with xclip as the other application, and
 * checks what a copy leaves behind: the history entry, the last text, the saved files and the
 * events. Most tests call xclip_copy and then run passes by hand until the wanted outcome appears,
 * since xclip takes the clipboard a moment after it is started; one runs the watcher on its own
 * thread. The tests change the state in app.shared inside a short block that holds its mutex; the
 * block must end before history() or last_text() lock the same mutex again.
 */
#include "integration/clipboard/clipboard_fixture.h"

#include <cstring>

#include "core/history_file.h"
#include "core/state_file.h"
#include "core/watcher_stop.h"
#include "platform/clipboard/file_uri.h"
#include "support/outcome_text.h"

namespace tov::testing {
namespace {

TEST_F(ClipboardTest, TextCopiedByXclipIsCapturedOnce) {
    const std::string text = "Grüße from xclip\nsecond line";
    xclip_copy(text);
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    auto items = history();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, text);
    EXPECT_EQ(items[0].id, 0u);
    EXPECT_FALSE(items[0].pinned);
    EXPECT_EQ(last_text(), text);
    EXPECT_EQ(app.events_named("clip-updated").size(), 1u);
    // The entry is already on disk when the pass returns, so reading the history file back gives
    // the same items as the state in memory.
    EXPECT_EQ(load_history(app), items);
    EXPECT_TRUE(settles_without_recording());
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(ClipboardTest, FileListCopiedByXclipIsCapturedAsFiles) {
    auto a = scratch / "a b.txt";
    auto b = scratch / "über.txt";
    write_bytes(a, "a");
    write_bytes(b, "b");
    // The http line stands between the two files, so this also shows that a URI that is no file is
    // dropped without ending the list. The entry holds plain paths, with the space and the umlaut
    // as they are on disk.
    std::string list = platform::path_to_file_uri(a.string()) + "\r\nhttp://example.com/skipped\r\n" +
                       platform::path_to_file_uri(b.string()) + "\r\n";
    xclip_copy(list, "text/uri-list");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].text, "[Files]\n" + a.string() + "\n" + b.string());
}

// File managers end their lists in different ways: CRLF after each line, or (libfm:
// PCManFM, LXDE) a NUL after the last one, in both file-list types.
TEST_F(ClipboardTest, FileListsEndingInNulOrCrlfAreCapturedWhole) {
    struct Case {
        const char* name;
        const char* target;
        const char* head;  // before the first URI
        const char* between;
        const char* end;
        int files;
    } cases[] = {
        {"CRLF list, one file", "text/uri-list", "", "\r\n", "\r\n", 1},
        {"CRLF list, three files", "text/uri-list", "", "\r\n", "\r\n", 3},
        {"NUL-ended list, one file", "text/uri-list", "", "\r\n", "\0", 1},
        {"NUL-ended list, three files", "text/uri-list", "", "\r\n", "\0", 3},
        {"NUL-ended copied files, one file", "x-special/gnome-copied-files", "copy\n", "\n", "\0", 1},
        {"NUL-ended copied files, three files", "x-special/gnome-copied-files", "copy\n", "\n", "\0", 3},
    };
    int row = 0;
    for (auto& c : cases) {
        std::string list = c.head, want = "[Files]";
        for (int i = 0; i < c.files; ++i) {
            // The row number keeps the paths of each case distinct. Without it the first and third
            // cases would both give the same one-file text, and the third would end as Recopied
            // instead of Added.
            auto path = scratch / ("row " + std::to_string(row) + " file " + std::to_string(i) + ".txt");
            write_bytes(path, "x");
            if (i > 0) list += c.between;
            list += platform::path_to_file_uri(path.string());
            want += '\n';
            want += path.string();
        }
        // strlen sees the NUL ending as an empty string, so its length is given as 1 here;
        // otherwise the byte under test would be missing from the list.
        list += std::string(c.end, c.end[0] == '\0' ? 1 : std::strlen(c.end));
        ++row;
        xclip_copy(list, c.target);
        ASSERT_TRUE(pass_until(PassOutcome::Added)) << c.name;
        EXPECT_EQ(history().back().text, want) << c.name;
    }
}

TEST_F(ClipboardTest, PngCopiedByXclipIsStoredAsBmpOfTheSamePixels) {
    RgbaImage picture = noise_picture(640, 480, 7);
    xclip_copy(encode_png(picture), "image/png");
    // The pass reports Converting and returns before the entry exists. The history may be read
    // only after wait_for_pictures, which waits for the storing to finish.
    ASSERT_TRUE(pass_until(PassOutcome::Converting));
    ASSERT_TRUE(wait_for_pictures(*memory.pictures, kDeadline));
    ASSERT_EQ(history().size(), 1u);
    const std::string text = history()[0].text;
    ASSERT_EQ(text.substr(0, 8), "[Image]\n");
    // "[Image]\n" is 8 characters long; what follows is the key, which is also the name of the
    // stored file without ".bin".
    std::string key = text.substr(8);
    auto stored = read_file(*images_dir(app) / (key + ".bin"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->substr(0, 2), "BM");
    // The key can be computed again from the stored bytes, so the name of a file and its content
    // must agree.
    EXPECT_EQ(picture_key(*stored), key);
    auto decoded = decode_with_pixbuf(*stored);  // an independent BMP reader
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, picture.width);
    EXPECT_EQ(decoded->height, picture.height);
    // Steps from pixel to pixel, 4 bytes each, and compares the first 3, so red, green and blue
    // must match exactly while alpha is left out.
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
        ASSERT_TRUE(std::equal(picture.rgba.begin() + long(i), picture.rgba.begin() + long(i) + 3,
                               decoded->rgba.begin() + long(i)))
            << "pixel " << i / 4;
    EXPECT_TRUE(settles_without_recording());
}

TEST_F(ClipboardTest, PictureIsStoredOffThePassAndKeepsItsPlace) {
    // A text copied while a large picture is being stored is recorded as usual; the
    // picture, copied first, stays the older entry.
    RgbaImage picture = noise_picture(64, 64, 9);
    picture.width = 4000;
    picture.height = 4000;
    // resize keeps the 64 * 64 * 4 = 16384 bytes of noise at the front. At the new width they are
    // 4096 pixels: the whole first row of 4000 and 96 pixels of the second.
    picture.rgba.resize(std::size_t(4000) * 4000 * 4, 255);  // noise on top, white below: a small PNG
    xclip_copy(encode_png(picture), "image/png");
    ASSERT_TRUE(pass_until(PassOutcome::Converting));
    // This copy must come before wait_for_pictures, so that the text can arrive while the picture
    // is still in work. It also takes the clipboard away from the picture, which must be recorded
    // all the same.
    xclip_copy("copied while the picture is stored");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    ASSERT_TRUE(wait_for_pictures(*memory.pictures, kDeadline));
    auto items = history();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text.substr(0, 8), "[Image]\n");
    EXPECT_EQ(items[1].text, "copied while the picture is stored");
    EXPECT_LT(items[0].id, items[1].id);
    // The picture was copied first, so its completion must not replace the last text with its own.
    EXPECT_EQ(last_text(), "copied while the picture is stored");
    EXPECT_EQ(load_history(app), items);
    auto stored = read_file(*images_dir(app) / (items[0].text.substr(8) + ".bin"));
    ASSERT_TRUE(stored);
    // 54 bytes are the two BMP headers, 14 and 40. With 4 bytes for each of the 16,000,000 pixels
    // the file has 64,000,054 bytes.
    EXPECT_EQ(stored->size(), 54u + std::size_t(4000) * 4000 * 4);
    EXPECT_EQ(picture_key(*stored), items[0].text.substr(8));
    // Nothing is left of the file while it was written.
    std::size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(*images_dir(app))) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);
    EXPECT_TRUE(settles_without_recording());
}

TEST_F(ClipboardTest, RecopyMovesTheEntryAndKeepsItsMarks) {
    xclip_copy("alpha");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    xclip_copy("beta");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        // Entry 0 is "alpha". It gets marks that a new entry would not have, and a creation time
        // so old that a refreshed one is sure to be greater.
        app.shared.state.history.edit([](History::Entries& items) {
            items[0].tags = {"work"};
            items[0].pinned = true;
            items[0].created_at = 5;
        });
        app.shared.state.max_history = 1;  // a re-copy never trims
    }
    xclip_copy("alpha");
    ASSERT_TRUE(pass_until(PassOutcome::Recopied));
    auto items = history();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].text, "beta");
    EXPECT_EQ(items[1].text, "alpha");
    // "alpha" had id 0 and "beta" has id 1. The re-copy takes the next free id, 2, so the order of
    // ids still follows the order of the entries.
    EXPECT_EQ(items[1].id, 2u);
    EXPECT_EQ(items[1].tags, std::vector<std::string>{"work"});
    EXPECT_TRUE(items[1].pinned);
    EXPECT_GT(items[1].created_at, 5u);
    // Two new entries and one re-copy: a moved entry is announced just like a new one.
    EXPECT_EQ(app.events_named("clip-updated").size(), 3u);
}

TEST_F(ClipboardTest, TextsOverOneHundredThousandCharactersAreNotCaptured) {
    std::string limit;
    // "é" takes two bytes in UTF-8, so this text is within the limit by characters but would fail
    // a limit counted in bytes.
    for (int i = 0; i < 50000; ++i) limit += "é";
    limit += std::string(50000, 'a');  // 100000 characters, 150000 bytes
    xclip_copy(limit);
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    EXPECT_EQ(history().back().text, limit);

    xclip_copy(limit + "b");
    ASSERT_TRUE(pass_until(PassOutcome::TooLong));
    EXPECT_TRUE(settles_without_recording());
    EXPECT_EQ(history().size(), 1u);
    // A refused text leaves the last text alone too; it still names the copy that was recorded
    // before.
    EXPECT_EQ(last_text(), limit);
}

// A file list is held to the bound of a text: 100,000 files (6.8 MB of URIs) would
// swell the history by megabytes and hold up every later save.
TEST_F(ClipboardTest, FileListsOverOneHundredThousandCharactersAreNotCaptured) {
    auto uri_list = [](std::size_t files, const std::string& dir) {
        std::string list;
        // Counting from 100000 gives every number six digits, so all paths have the same length
        // and the size of the entry follows from the number of files. The files are never created:
        // the list is taken without them being on disk.
        for (std::size_t i = 0; i < files; ++i) list += "file://" + dir + "/photo_" + std::to_string(100000 + i) + ".jpg\r\n";
        return list;
    };
    // Each path ("/home/user/Pictures/photo_1NNNNN.jpg") is 36 characters.
    const std::string dir = "/home/user/Pictures";
    xclip_copy(uri_list(100000, dir), "text/uri-list");
    ASSERT_TRUE(pass_until(PassOutcome::TooLong));
    EXPECT_TRUE(settles_without_recording());
    EXPECT_TRUE(history().empty());
    EXPECT_EQ(last_text(), "");

    // "[Files]", then a line break and a path for each file.
    const std::size_t fits = (kMaxCapturedChars - 7) / 37;
    // With a bound of 100,000 characters, (100000 - 7) / 37 gives 2702 files: 7 + 2702 * 37 =
    // 99,981 characters. One file more makes 100,018, which is why fits + 1 is refused below.
    xclip_copy(uri_list(fits, dir), "text/uri-list");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    EXPECT_EQ(history().size(), 1u);
    // The paths are plain ASCII, so the size in bytes equals the number of characters.
    EXPECT_LE(history()[0].text.size(), kMaxCapturedChars);
    xclip_copy(uri_list(fits + 1, dir), "text/uri-list");
    ASSERT_TRUE(pass_until(PassOutcome::TooLong));
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(ClipboardTest, TrimmingRemovesTheOldestUnpinnedEntries) {
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        auto& s = app.shared.state;
        s.history.replace({{0, "p0", true, 1, {}}, {1, "u1", false, 1, {}}, {2, "p2", true, 1, {}}});
        // Keeps the next id above those of the three entries put in by hand, as ids must be unique
        // and rising.
        s.next_id = 3;
        s.max_history = 3;
    }
    // The fourth entry exceeds the limit of 3 by one. "p0" is the oldest but pinned, so "u1" has
    // to go.
    xclip_copy("newest");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    auto items = history();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].text, "p0");
    EXPECT_EQ(items[1].text, "p2");
    EXPECT_EQ(items[2].text, "newest");

    // With every other entry pinned, the new entry itself is trimmed, yet it counts as
    // captured: last text, saved history and the event.
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        // Entry 2 is "newest", the last one without a pin. The next copy is then the only entry
        // that can be trimmed, and three pinned entries stay although the limit is 2.
        app.shared.state.history.edit([](History::Entries& entries) { entries[2].pinned = true; });
        app.shared.state.max_history = 2;
    }
    xclip_copy("gone again");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    items = history();
    ASSERT_EQ(items.size(), 3u);
    for (auto& item : items) EXPECT_NE(item.text, "gone again");
    EXPECT_EQ(last_text(), "gone again");
    EXPECT_EQ(load_history(app), items);
    EXPECT_EQ(app.events_named("clip-updated").size(), 2u);
}

TEST_F(ClipboardTest, OwnWriteIsSkippedOnceAndThenUnchanged) {
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "written by the program")), std::nullopt);
    // The passes are called directly, not through pass_until, because their exact order is the
    // point: the first uses up the mark that the write left, the second finds the same content and
    // does nothing.
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Skipped);
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Unchanged);
    EXPECT_EQ(xclip_read(), "written by the program");
    EXPECT_TRUE(history().empty());
}

// The wait between passes ends when another application takes the clipboard, and when
// the watcher is asked to stop; nothing else ends it early.
TEST_F(ClipboardTest, TheWaitForAChangeEndsAtACopyOrAtTheEnd) {
    using namespace std::chrono;
    // Much longer than the bounds checked below, so a wait that merely ran out would fail the
    // test.
    const auto long_wait = seconds(20);
    auto timed_wait = [&](std::optional<std::uint64_t> seen, const std::function<void()>& meanwhile) {
        const auto t0 = steady_clock::now();
        // The waiter uses seen by reference; that is sound because timed_wait joins the thread
        // before it returns.
        std::thread waiter([&] { clipboard.wait_for_change(seen, long_wait); });
        meanwhile();
        waiter.join();
        return steady_clock::now() - t0;
    };
    const std::optional<std::uint64_t> before = clipboard.change_count();
    ASSERT_TRUE(before.has_value()) << "Xvfb has XFixes";
    EXPECT_LT(timed_wait(before, [&] { xclip_copy("ends the wait"); }), seconds(10));
    EXPECT_NE(clipboard.change_count(), before);

    // Counts again, since the copy changed the number: with the old one the next wait could end
    // because of that copy and not because of end_waits.
    const auto after_copy = clipboard.change_count();
    EXPECT_LT(timed_wait(after_copy, [&] {
                  // Gives the other thread time to enter its wait, so that end_waits has to wake a
                  // wait that is under way.
                  std::this_thread::sleep_for(milliseconds(200));
                  clipboard.end_waits();
              }),
              seconds(5));
    // Ended for good: a later wait returns at once.
    EXPECT_LT(timed_wait(after_copy, [] {}), seconds(5));
}

// The watcher thread as the program runs it: copies are recorded, the program's own
// write is skipped, and a stop ends it at once although it waits for seconds between
// passes.
TEST_F(ClipboardTest, TheWatcherThreadRecordsCopiesAndSkipsOurOwnWrite) {
    using namespace std::chrono;
    WatcherStop stop;
    std::thread watcher([&] { watch_clipboard(app, stop); });
    auto recorded = [&](const std::string& text) {
        return poll_until([&] {
            auto items = history();
            return !items.empty() && items.back().text == text;
        });
    };
    xclip_copy("first copy");
    EXPECT_TRUE(recorded("first copy"));
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "written by the program")), std::nullopt);
    // Waits until the watcher has used up the skip. If the second copy came sooner, it could be
    // the one that is skipped and would never be recorded.
    poll_until([&] {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        return !app.shared.state.skip_next_capture;
    });
    xclip_copy("second copy");
    EXPECT_TRUE(recorded("second copy"));
    std::vector<std::string> texts;
    for (auto& item : history()) texts.push_back(item.text);
    // Comparing the whole list shows three things at once: both copies are there, neither is there
    // twice, and the program's own text is missing.
    EXPECT_EQ(texts, (std::vector<std::string>{"first copy", "second copy"}));

    std::this_thread::sleep_for(milliseconds(700));  // in the wait for the next change
    const auto asked = steady_clock::now();
    // The request comes before the wake-up, so the thread finds it as soon as its wait ends.
    request_watcher_stop(stop);
    clipboard.end_waits();  // as end_program does
    EXPECT_TRUE(wait_for_watcher_end(stop, seconds(4)));
    EXPECT_LT(steady_clock::now() - asked, seconds(2));
    watcher.join();
}

TEST_F(ClipboardTest, AutomaticBackupAfterANewEntryWhenDue) {
    // A fixed clock, so that the backup's name and its recorded time agree.
    app.own_run_parts.clock.source = []() -> std::int64_t { return 1800000000123; };
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        app.shared.state.interval_hours = 1;
        // With 0 as the last backup, far more than the one-hour interval has passed and the next
        // new entry makes a backup due.
        app.shared.state.last_backup_at = 0;
    }
    xclip_copy("backed up");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    auto backups = *app.data_folder / "backups";
    std::vector<std::filesystem::path> files;
    for (auto& e : std::filesystem::directory_iterator(backups)) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].filename().string().rfind("backup_", 0), 0u);
    // The backup holds the entry that set it off, so it is written after the entry was added.
    EXPECT_EQ(read_file(files[0]), history_to_json(history()));
    std::uint64_t stamp = 0;
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        stamp = app.shared.state.last_backup_at;
    }
    EXPECT_EQ(stamp, 1800000000u);
    EXPECT_EQ(files[0].filename().string(), "backup_1800000000.json");
    EXPECT_EQ(read_file(*app.data_folder / "backup_config.json"),
              "{\"interval_hours\":1,\"last_backup_at\":" + std::to_string(stamp) + "}");

    // Within the hour, the next new entry writes no backup.
    const std::uint64_t recent = 1800000000 - 3599;
    {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        // Set to 3599 seconds before the fixed clock, one second short of the interval of 3600.
        app.shared.state.last_backup_at = recent;
    }
    xclip_copy("not backed up");
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    std::lock_guard<std::mutex> lock(app.shared.mutex);
    // The stamp is checked instead of the number of files: under the fixed clock a second backup
    // would have the same name as the first and would not show in the folder.
    EXPECT_EQ(app.shared.state.last_backup_at, recent);
}

}  // namespace
}  // namespace tov::testing
