// Large, slow and unusual clipboard offers from another application, with the watcher
// running as in the program (waits and passes on a thread of its own). After each offer
// a normal copy by xclip must still be recorded soon, not after the watcher has sat out
// the offer's transfer bounds.
#include <atomic>
#include <thread>

#include "core/history_file.h"
#include "core/state_file.h"
#include "integration/clipboard/clipboard_fixture.h"
#include "platform/clipboard/file_uri.h"
#include "support/outcome_text.h"
#include "support/plain_png.h"
#include "support/watcher_thread.h"

namespace tov::testing {
namespace {

// A grey PNG of the given size whose pixels all decode (rows of zeros compress to
// almost nothing, so a picture of many megapixels is a small file).
std::string grey_png(std::uint32_t width, std::uint32_t height) { return plain_png(width, height); }

struct HostileOfferTest : ClipboardTest {
    WatcherThread watcher;

    void start_watcher() { watcher.start(app, memory); }
    void TearDown() override {
        watcher.join();
        ClipboardTest::TearDown();
    }

    // The offering client takes the clipboard with these (target, bytes) pairs; options
    // as the client takes them ("--busy", "4000").
    Child offer(const std::vector<std::pair<std::string, std::string>>& offers, bool trickle = false,
                const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{TOV_OFFER_CLIENT, "offer"};
        if (trickle) args.push_back("--trickle");
        args.insert(args.end(), options.begin(), options.end());
        for (auto& [target, bytes] : offers) {
            auto file = scratch / ("offer" + std::to_string(offer_files++));
            write_bytes(file, bytes);
            args.push_back(target);
            args.push_back(file.string());
        }
        Child c = spawn(args, true);
        EXPECT_TRUE(c.wait_for_line("ready"));
        return c;
    }
    int offer_files = 0;

    bool has_entry(const std::string& text) {
        auto items = history();
        return std::any_of(items.begin(), items.end(), [&](const ClipItem& c) { return c.text == text; });
    }

    // A normal copy by xclip is recorded well before a transfer bound (10 s without
    // progress) could have run out. The margin is for a loaded two-core machine running
    // the sanitizer build; how fast a copy is recorded is measured by the benchmarks.
    void expect_next_copy_recorded(const std::string& what) {
        const std::string text = "normal copy after " + what;
        xclip_copy(text);
        EXPECT_TRUE(poll_until([&] { return has_entry(text); }, std::chrono::milliseconds(4000))) << what;
    }

    // How often the client answered the target so far.
    static int served(Child& client, const std::string& target) {
        int n = 0;
        while (auto line = client.read_line(std::chrono::milliseconds(50)))
            if (*line == "served " + target) ++n;
        return n;
    }
};

TEST_F(HostileOfferTest, OffersAreHandledAndTheNextCopyIsRecorded) {
    const std::string local = (scratch / "local file.txt").string();
    write_bytes(local, "x");
    const std::string plain = (scratch / "plain.txt").string();
    write_bytes(plain, "y");
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> offers;
        std::optional<std::string> recorded;  // the entry the offer gives; nothing: none
        std::string counted_target;           // not read again while it stays
    } cases[] = {
        {"a picture of 81 megapixels", {{"image/png", grey_png(9000, 9000)}}, std::nullopt, "image/png"},
        {"a text of 8 MB", {{"UTF8_STRING", std::string(8u << 20, 'a')}}, std::nullopt, "UTF8_STRING"},
        {"web addresses as a file list and as text",
         {{"text/uri-list", "https://example.com/page\r\n"}, {"UTF8_STRING", "https://example.com/page"}},
         "https://example.com/page",
         "text/uri-list"},
        {"a remote file of a file manager",
         {{"x-special/gnome-copied-files", "copy\nsftp://host/docs/report.txt"},
          {"UTF8_STRING", "sftp://host/docs/report.txt"}},
         "sftp://host/docs/report.txt",
         "UTF8_STRING"},
        {"a local file as a file list and as text",
         {{"text/uri-list", platform::path_to_file_uri(local) + "\r\n"}, {"UTF8_STRING", local}},
         "[Files]\n" + local,
         ""},
        {"a file name holding line breaks beside a plain one",
         {{"text/uri-list", "file:///tmp/a%0A%5BFiles%5D%0A/etc/passwd\r\n" + platform::path_to_file_uri(plain) + "\r\n"}},
         "[Files]\n" + plain,
         ""},
    };
    // What the program says on standard error meanwhile.
    const auto said = scratch / "stderr.txt";
    int saved_stderr = dup(2);
    int said_fd = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    dup2(said_fd, 2);
    close(said_fd);
    start_watcher();
    for (auto& c : cases) {
        std::size_t before = history().size();
        Child client = offer(c.offers);
        if (!c.counted_target.empty()) {
            EXPECT_TRUE(client.wait_for_line("served " + c.counted_target)) << c.name;
        }
        if (c.recorded) {
            EXPECT_TRUE(poll_until([&] { return has_entry(*c.recorded); })) << c.name;
            EXPECT_EQ(history().size(), before + 1) << c.name;
        }
        // Let several passes go by while the offer stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
        if (!c.recorded) {
            EXPECT_EQ(history().size(), before) << c.name;
        }
        if (!c.counted_target.empty()) {
            // Not again; once more at most when a pass that began just before the offer
            // read it (the notice of the new owner then comes after that pass began).
            // Reading at every pass would be three times or more.
            EXPECT_LE(served(client, c.counted_target), 1) << c.name;
        }
        expect_next_copy_recorded(c.name);
    }
    // No picture file was written for the refused picture.
    EXPECT_FALSE(std::filesystem::exists(*images_dir(app)));
    dup2(saved_stderr, 2);
    close(saved_stderr);
    // The file name with line breaks was reported once, though every pass of that offer
    // read the list twice.
    const std::string text = read_bytes(said);
    std::size_t reports = 0;
    for (auto at = text.find("line break"); at != std::string::npos; at = text.find("line break", at + 1)) ++reports;
    EXPECT_EQ(reports, 1u) << text;
}

TEST_F(HostileOfferTest, TrickledTransferEndsWhenAnotherProgramCopies) {
    start_watcher();
    Child trickler = offer({{"UTF8_STRING", std::string(64, 't')}}, true);
    ASSERT_TRUE(trickler.wait_for_line("served UTF8_STRING"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the transfer is under way
    expect_next_copy_recorded("a trickled transfer");
    EXPECT_TRUE(trickler.wait_for_line("lost"));
}

TEST_F(HostileOfferTest, TrickledTransferIsGivenUpAfterItsTimeBound) {
    Child trickler = offer({{"UTF8_STRING", std::string(64, 't')}}, true);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Empty);
    auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LE(took.count(), 10);
    EXPECT_TRUE(history().empty());
    // The same offer is not read again.
    EXPECT_TRUE(settles_without_recording());
    EXPECT_LE(served(trickler, "UTF8_STRING"), 2);
    start_watcher();
    expect_next_copy_recorded("a transfer that ran out of time");
}

TEST_F(HostileOfferTest, SlowOwnerIsAskedAgainUntilItAnswers) {
    // A busy application (or a clipboard bridge) that answers its first requests only
    // after a while: its copy is recorded once it answers, and the next copy as usual.
    start_watcher();
    for (int seconds : {0, 2, 4, 8}) {
        const std::string what = "a copy of an owner busy for " + std::to_string(seconds) + " s";
        Child owner = offer({{"UTF8_STRING", what}}, false, {"--busy", std::to_string(seconds * 1000)});
        EXPECT_TRUE(poll_until([&] { return has_entry(what); }, std::chrono::seconds(seconds + 6))) << what;
        expect_next_copy_recorded(what);
    }
}

// Owners that keep the clipboard while what they offer changes, that refuse at first,
// or that answer every request seconds late: each copy is recorded, and so is the next
// normal copy. The time from each copy to its entry is printed.
TEST_F(HostileOfferTest, OwnersThatKeepRefuseOrDelayTheirCopyAreRecorded) {
    using namespace std::chrono;
    struct Case {
        std::string name;
        std::vector<std::string> options;  // with "AGAIN" for the file of the second copy
        std::string first;
        std::optional<std::string> second;  // copied into the clipboard it keeps
        seconds within;                      // for each copy
    };
    std::vector<Case> cases = {
        {"the same owner copying again 1 s later", {"--again", "1000", "AGAIN"}, "copy one, 1 s", "copy two, 1 s",
         seconds(8)},
        {"an owner that changes its text in place at 2 s", {"--again", "2000", "AGAIN"}, "before the change",
         "after the change", seconds(8)},
        {"the same owner copying again 5 s later", {"--again", "5000", "AGAIN"}, "copy one, 5 s", "copy two, 5 s",
         seconds(8)},
        {"an owner that refuses its first 300 ms", {"--refuse-first", "300"}, "served after 300 ms", std::nullopt,
         seconds(8)},
    };
    for (int late : {0, 2, 4, 8})
        cases.push_back({"an owner that answers each request " + std::to_string(late) + " s late",
                         {"--late", std::to_string(late * 1000)},
                         "answered " + std::to_string(late) + " s late",
                         std::nullopt,
                         seconds(3 * late + 6)});
    start_watcher();
    auto wait_for_entry = [&](const std::string& text, seconds within) -> std::optional<milliseconds> {
        const auto from = steady_clock::now();
        if (!poll_until([&] { return has_entry(text); }, within)) return std::nullopt;
        return duration_cast<milliseconds>(steady_clock::now() - from);
    };
    for (auto& c : cases) {
        std::vector<std::string> options = c.options;
        for (auto& o : options)
            if (o == "AGAIN") {
                o = (scratch / ("again" + std::to_string(offer_files++))).string();
                write_bytes(o, *c.second);
            }
        Child owner = offer({{"UTF8_STRING", c.first}}, false, options);
        auto first = wait_for_entry(c.first, c.within);
        EXPECT_TRUE(first) << c.name << ": the first copy";
        std::optional<milliseconds> second;
        if (c.second) {
            ASSERT_TRUE(owner.wait_for_line("changed")) << c.name;
            second = wait_for_entry(*c.second, c.within);
            EXPECT_TRUE(second) << c.name << ": the copy into the clipboard it keeps";
        }
        std::printf("[ timing ] %s: first copy %lld ms", c.name.c_str(), first ? (long long)first->count() : -1LL);
        if (c.second) std::printf(", second %lld ms", second ? (long long)second->count() : -1LL);
        std::printf("\n");
        expect_next_copy_recorded(c.name);
    }
}

// Tk (wish, and every tkinter program) takes the clipboard once and copies into it
// again without a new owner.
TEST_F(HostileOfferTest, TkCopyingTwiceIntoItsClipboardIsRecordedTwice) {
    const auto script = scratch / "copy_twice.tcl";
    write_bytes(script,
                "wm withdraw .\n"
                "proc copy {text} { clipboard clear; clipboard append -- $text; puts copied; flush stdout }\n"
                "copy [lindex $argv 0]\n"
                "after [lindex $argv 2] { copy [lindex $argv 1] }\n");
    start_watcher();
    for (int gap : {1000, 5000}) {
        const std::string one = "first Tk copy, " + std::to_string(gap) + " ms";
        const std::string two = "second Tk copy, " + std::to_string(gap) + " ms";
        Child tk = spawn({"wish", script.string(), one, two, std::to_string(gap)}, true);
        ASSERT_TRUE(tk.wait_for_line("copied"));
        EXPECT_TRUE(poll_until([&] { return has_entry(one); })) << gap;
        const auto changes = clipboard.change_count();
        ASSERT_TRUE(tk.wait_for_line("copied"));
        const auto from = std::chrono::steady_clock::now();
        EXPECT_TRUE(poll_until([&] { return has_entry(two); })) << gap;
        std::printf("[ timing ] wish copying again after %d ms: %lld ms\n", gap,
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                     from)
                        .count());
        EXPECT_EQ(clipboard.change_count(), changes) << "Tk took the clipboard again";
        expect_next_copy_recorded("wish copying twice");
    }
}

TEST_F(HostileOfferTest, LongTargetListDoesNotHoldUpTheNextCopy) {
    // Twenty thousand picture types, each refused: asking for every one kept the next
    // copy waiting for seconds (minutes for a million).
    start_watcher();
    Child owner = offer({}, false, {"--image-targets", "20000"});
    ASSERT_TRUE(owner.wait_for_line("served TARGETS"));
    expect_next_copy_recorded("a list of 20,000 refused picture types");
    EXPECT_TRUE(owner.wait_for_line("lost"));
}

TEST_F(HostileOfferTest, FileListWrittenBackOffersThePathsAsText) {
    start_watcher();
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "[Files]\n/home/u/a.txt\n/home/u/b c.txt")), std::nullopt);
    for (const char* target : {"UTF8_STRING", "text/plain", "STRING"})
        EXPECT_EQ(xclip_read(target), "/home/u/a.txt\n/home/u/b c.txt") << target;
    EXPECT_EQ(xclip_read("text/uri-list"), "file:///home/u/a.txt\r\nfile:///home/u/b%20c.txt\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_TRUE(history().empty());  // our own write
    expect_next_copy_recorded("a file list written back");
}

TEST_F(HostileOfferTest, MultipleRequestsAreServed) {
    start_watcher();
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "many at once")), std::nullopt);
    std::string answer = run_output({TOV_OFFER_CLIENT, "multiple", "UTF8_STRING", "image/png", "STRING", "TARGETS"});
    EXPECT_EQ(answer, "UTF8_STRING=many at once\nimage/png refused\nSTRING=many at once\nTARGETS=8 items\n");
    expect_next_copy_recorded("a MULTIPLE request");
}

// An 8-bit palette BMP with a 2 x 2 picture: red, green / blue, white (rows bottom up).
std::string palette_bmp() {
    std::string f = "BM";
    auto u32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) f.push_back(char((v >> (8 * i)) & 0xFF));
    };
    auto u16 = [&](std::uint16_t v) {
        f.push_back(char(v & 0xFF));
        f.push_back(char(v >> 8));
    };
    const std::uint32_t offset = 14 + 40 + 4 * 4, image = 2 * 4;
    u32(offset + image);
    u32(0);
    u32(offset);
    u32(40);
    u32(2);
    u32(2);
    u16(1);
    u16(8);
    u32(0);
    u32(image);
    u32(2835);
    u32(2835);
    u32(4);
    u32(0);
    for (std::uint32_t rgb : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu}) u32(rgb);  // palette: B, G, R, 0
    f += std::string("\x02\x03\x00\x00", 4);  // bottom row: blue, white
    f += std::string("\x00\x01\x00\x00", 4);  // top row: red, green
    return f;
}

TEST_F(HostileOfferTest, PaletteBmpGoesBackAsAPicture) {
    start_watcher();
    const std::string bmp = palette_bmp();
    const std::string key = picture_key(bmp);
    store_picture_file(app, key, bmp);
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "[Image]\n" + key)), std::nullopt);
    auto png = decode_with_pixbuf(xclip_read("image/png"));
    ASSERT_TRUE(png);
    ASSERT_EQ(png->width, 2u);
    ASSERT_EQ(png->height, 2u);
    const std::vector<std::uint8_t> want{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    EXPECT_EQ(png->rgba, want);
    expect_next_copy_recorded("a palette picture written back");
}

}  // namespace
}  // namespace tov::testing
