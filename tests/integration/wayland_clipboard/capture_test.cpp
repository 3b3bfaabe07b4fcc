// Copies of other Wayland clients recorded through the data-control protocol, whatever
// window has the focus (on sway none of them is an X11 window), and entries written back
// read by wl-paste.
#include "core/bmp_image.h"
#include "core/state_file.h"
#include "integration/clipboard/clipboard_fixture.h"
#include "integration/wayland_clipboard/wayland_clipboard_fixture.h"
#include "platform/clipboard/file_uri.h"
#include "support/line_helper.h"
#include "support/outcome_text.h"
#include "support/plain_png.h"

namespace tov::testing {
namespace {

// Fills the picture row by row, four bytes a pixel, with colours that depend on the position, so
// that swapped axes or channels show up in a comparison. Each channel keeps its low eight bits: at
// x = 40, y = 3 red is 280 - 256 = 24, green 15 and blue 40 ^ 3 = 43. Alpha is 255 throughout.
RgbaImage pattern_picture(std::uint32_t w, std::uint32_t h) {
    RgbaImage img{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            img.rgba.insert(img.rgba.end(), {std::uint8_t(x * 7), std::uint8_t(y * 5), std::uint8_t(x ^ y), 255});
    return img;
}

// Compares three of the four bytes of each pixel, so a difference in alpha alone passes. A failed
// ASSERT ends only this helper; the calling test goes on, marked as failed.
void expect_same_pixels(const RgbaImage& a, const RgbaImage& b) {
    // The sizes come first: the loop takes its bound from a and reads b at the same offsets.
    ASSERT_EQ(a.width, b.width);
    ASSERT_EQ(a.height, b.height);
    // i counts bytes, hence i / 4 in the message: byte 1284 is pixel 321, which in a picture 320
    // wide is x = 1, y = 1.
    for (std::size_t i = 0; i < a.rgba.size(); i += 4)
        ASSERT_TRUE(std::equal(a.rgba.begin() + long(i), a.rgba.begin() + long(i) + 3, b.rgba.begin() + long(i)))
            << "pixel " << i / 4;
}

TEST_F(WaylandClipboardTest, TextAndFileListsCopiedByWlCopyAreRecorded) {
    // A space and a non-ASCII letter in the names: both must come back from the URI form as the
    // plain path.
    const auto a = scratch / "a b.txt";
    const auto b = scratch / "über.txt";
    write_bytes(a, "a");
    write_bytes(b, "b");
    // The web address between the two files has no counterpart in the expected text: a mixed list
    // is recorded as its files only.
    const std::string uris = platform::path_to_file_uri(a.string()) + "\r\nhttp://example.com/skipped\r\n" +
                             platform::path_to_file_uri(b.string()) + "\r\n";
    // A recorded file list is the "[Files]" line and then one path a line, with no newline at the
    // end.
    const std::string files = "[Files]\n" + a.string() + "\n" + b.string();
    struct Case {
        const char* name;
        std::string bytes;
        std::string type;
        std::string recorded;
    };
    const Case cases[] = {
        {"UTF-8 text", "Grüße from wl-copy\nsecond line", "text/plain;charset=utf-8",
         "Grüße from wl-copy\nsecond line"},
        {"plain text", "plain text type", "text/plain", "plain text type"},
        {"a URI list", uris, "text/uri-list", files},
        {"a GNOME file list", "copy\n" + platform::path_to_file_uri(b.string()), "x-special/gnome-copied-files",
         "[Files]\n" + b.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        wl_copy(c.bytes, c.type);
        // Passes with other outcomes are run and dropped until one says Added. All of them share
        // the fixture's memory, which is how a later pass can tell that nothing is new.
        ASSERT_TRUE(pass_until(PassOutcome::Added));
        EXPECT_EQ(history().back().text, c.recorded);
        // Nothing new since: the next pass asks the owner nothing.
        EXPECT_EQ(clipboard_watch_pass(app, memory), PassOutcome::Idle);
    }
    // One entry for each case: the last file was also in the list before it, but the recorded
    // texts differ.
    EXPECT_EQ(history().size(), 4u);
}

TEST_F(WaylandClipboardTest, AListOfWebAddressesIsRecordedAsItsTextAndOneOfNoTextAsNothing) {
    const std::string web = "https://example.com/a\r\nhttps://example.com/b\r\n";
    // The plain text holds only the first of the two addresses, so the recorded entry shows which
    // of the offered types was read.
    Child with_text = spawn({TOV_WAYLAND_OFFER_CLIENT, "text/uri-list", scratch_file(web), "text/plain;charset=utf-8",
                             scratch_file("https://example.com/a")},
                            true);
    ASSERT_TRUE(with_text.wait_for_line("ready"));
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    EXPECT_EQ(history().back().text, "https://example.com/a");
    Child without_text = spawn({TOV_WAYLAND_OFFER_CLIENT, "text/uri-list", scratch_file(web)}, true);
    ASSERT_TRUE(without_text.wait_for_line("ready"));
    // With neither a file in the list nor a text type beside it the pass finds nothing to record,
    // and the count stays at the one entry from the first owner.
    EXPECT_TRUE(pass_until(PassOutcome::Empty));
    EXPECT_EQ(history().size(), 1u);
}

TEST_F(WaylandClipboardTest, APngCopiedByWlCopyIsStoredAsBmpOfTheSamePixels) {
    const RgbaImage picture = pattern_picture(320, 200);
    wl_copy(encode_png(picture), "image/png");
    // The pass that finds a picture answers Converting, not Added; the history is looked at only
    // after the wait for the pictures below.
    ASSERT_TRUE(pass_until(PassOutcome::Converting));
    ASSERT_TRUE(wait_for_pictures(*memory.pictures, kDeadline));
    ASSERT_EQ(history().size(), 1u);
    const std::string text = history()[0].text;
    // "[Image]" and its newline are eight characters; what follows them is the name of the stored
    // file without ".bin".
    ASSERT_EQ(text.substr(0, 8), "[Image]\n");
    auto stored = read_file(*images_dir(app) / (text.substr(8) + ".bin"));
    ASSERT_TRUE(stored);
    // A BMP file begins with the letters BM, so the PNG bytes were not simply stored as they came.
    EXPECT_EQ(stored->substr(0, 2), "BM");
    auto decoded = decode_with_pixbuf(*stored);
    ASSERT_TRUE(decoded);
    expect_same_pixels(picture, *decoded);
}

TEST_F(WaylandClipboardTest, ACopyMarkedSecretIsNotRecorded) {
    // The hint is a second type of the same offer, with the content "secret"; the text beside it
    // is an ordinary one that would otherwise be recorded.
    Child owner = spawn({TOV_WAYLAND_OFFER_CLIENT, "text/plain;charset=utf-8", scratch_file("hunter2"),
                         "x-kde-passwordManagerHint", scratch_file("secret")},
                        true);
    ASSERT_TRUE(owner.wait_for_line("ready"));
    ASSERT_TRUE(pass_until(PassOutcome::Secret));
    // Going idle means the marked copy is dealt with once. Only then is the history checked, so a
    // later pass has not recorded it either.
    EXPECT_TRUE(pass_until(PassOutcome::Idle));
    EXPECT_TRUE(history().empty());
}

TEST_F(WaylandClipboardTest, ACopyInAWaylandGtkWindowIsRecorded) {
    e2e::LineHelper window({TOV_WAYLAND_WINDOW});
    ASSERT_TRUE(window.wait_for("ready"));
    // A Wayland client sets the selection only with the serial of an input event, and
    // the headless desktop has no input devices: a virtual keyboard held for a few
    // seconds gives the focused window its keyboard focus.
    Child keyboard = spawn({"wtype", "-s", "6000", "-M", "shift", "-m", "shift"}, false);
    ASSERT_TRUE(window.wait_for("focus-in"));
    const std::string text = "copied in a Wayland GTK window";
    // The copy has to be made before wtype's sleep of 6000 ms ends and the virtual keyboard goes
    // with it.
    ASSERT_TRUE(window.send("copy " + text));
    ASSERT_TRUE(window.wait_for("copied"));
    ASSERT_TRUE(pass_until(PassOutcome::Added));
    EXPECT_EQ(history().back().text, text);
}

TEST_F(WaylandClipboardTest, WrittenEntriesAreReadByWlPaste) {
    const std::string text = "written back: Grüße";
    ASSERT_EQ(error_of(clipboard->write_text(text)), std::nullopt);
    for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"}) EXPECT_EQ(wl_paste(type), text);
    // STRING is Latin-1: ü is the single byte FC and ß is DF. The literal is split because the "e"
    // would otherwise be read as another hex digit of the escape.
    EXPECT_EQ(wl_paste("STRING"), "written back: Gr\xfc\xdf" "e");

    const std::vector<std::string> paths{(scratch / "one file").string(), (scratch / "zwei.txt").string()};
    ASSERT_EQ(error_of(clipboard->write_files(paths)), std::nullopt);
    // Order counts here: the parsed list must equal the paths as they were written, and the same
    // holds for the GNOME form.
    EXPECT_EQ(platform::parse_uri_list(wl_paste("text/uri-list")), paths);
    EXPECT_EQ(platform::parse_gnome_copied_files(wl_paste("x-special/gnome-copied-files")), paths);
    // As plain text the files are bare paths joined by a newline, without the "[Files]" line of
    // the history.
    EXPECT_EQ(wl_paste("text/plain;charset=utf-8"), paths[0] + "\n" + paths[1]);

    const RgbaImage picture = pattern_picture(64, 48);
    ASSERT_EQ(error_of(clipboard->write_image_bmp(encode_bmp(picture))), std::nullopt);
    const std::string types = run_output({"wl-paste", "--list-types"});
    // The newline in the search text makes the match end where the type's name ends.
    EXPECT_NE(types.find("image/png\n"), std::string::npos) << types;
    EXPECT_NE(types.find("image/bmp\n"), std::string::npos) << types;
    // One write of a BMP serves both types, and each must decode to the same pixels.
    for (const char* type : {"image/png", "image/bmp"}) {
        SCOPED_TRACE(type);
        auto decoded = decode_with_pixbuf(wl_paste(type));
        ASSERT_TRUE(decoded);
        expect_same_pixels(picture, *decoded);
    }
    // Another client takes the selection: what the program wrote is gone.
    wl_copy("taken over");
    EXPECT_EQ(wl_paste("text/plain"), "taken over");
}

}  // namespace
}  // namespace tov::testing
