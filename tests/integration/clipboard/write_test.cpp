#include "integration/clipboard/clipboard_fixture.h"

#include "core/state_file.h"
#include "support/outcome_text.h"

namespace tov::testing {
namespace {

TEST_F(ClipboardTest, WrittenTextIsReadBackByXclip) {
    const std::string text = "Written ✓ by the program\nwith two lines";
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, text)), std::nullopt);
    EXPECT_EQ(xclip_read(), text);
    EXPECT_EQ(xclip_read("STRING"), "Written ? by the program\nwith two lines");
    // The program keeps serving until another application takes the clipboard.
    EXPECT_EQ(xclip_read(), text);
    xclip_copy("taken over");
    EXPECT_TRUE(poll_until([&] { return clipboard.read_text() == std::optional<std::string>("taken over"); }));
}

// The thread that serves our clipboard content sleeps until a request or a new owner
// comes (its wakeups are a benchmark's figure), and still answers the next request.
TEST_F(ClipboardTest, ServingTheClipboardAnswersAfterAQuietSpan) {
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "served while idle")), std::nullopt);
    EXPECT_EQ(xclip_read(), "served while idle");
    // On purpose: nobody asks for a while, so the serving thread is asleep when the next
    // request comes.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(xclip_read(), "served while idle");
}

TEST_F(ClipboardTest, WrittenFileListIsOfferedAsUriListAndGnomeFiles) {
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "[Files]\n/tmp/a b.txt\n\n/tmp/über")), std::nullopt);
    EXPECT_EQ(xclip_read("text/uri-list"), "file:///tmp/a%20b.txt\r\nfile:///tmp/%C3%BCber\r\n");
    EXPECT_EQ(xclip_read("x-special/gnome-copied-files"), "copy\nfile:///tmp/a%20b.txt\nfile:///tmp/%C3%BCber");
    std::string targets = xclip_read("TARGETS");
    EXPECT_NE(targets.find("text/uri-list"), std::string::npos);
    EXPECT_NE(targets.find("x-special/gnome-copied-files"), std::string::npos);
    // Read back as the watcher does: a file list, no text.
    EXPECT_EQ(clipboard.read_text(), std::nullopt);
    EXPECT_EQ(clipboard.read_files(), (std::vector<std::string>{"/tmp/a b.txt", "/tmp/über"}));
}

TEST_F(ClipboardTest, WrittenPictureIsReadBackAsPngOfTheSamePixels) {
    RgbaImage picture = noise_picture(400, 300, 11);  // its PNG goes in INCR chunks
    std::string bmp = encode_bmp(picture);
    std::string key = picture_key(bmp);
    store_picture_file(app, key, bmp);
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "[Image]\n" + key)), std::nullopt);

    std::string png = xclip_read("image/png");
    ASSERT_EQ(png.substr(1, 3), "PNG");
    auto decoded = decode_with_pixbuf(png);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->width, picture.width);
    EXPECT_EQ(decoded->height, picture.height);
    EXPECT_TRUE(decoded->rgba == picture.rgba);
    EXPECT_NE(xclip_read("TARGETS").find("image/png"), std::string::npos);
    // Our own reader (INCR from our own server) gives the stored bytes again.
    EXPECT_EQ(clipboard.read_image_bmp(), std::optional<std::string>(bmp));
}

TEST_F(ClipboardTest, PictureFilesThatLieAboutTheirSizeFail) {
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "before")), std::nullopt);
    std::string bmp = encode_bmp(noise_picture(20, 20, 3));
    std::string lying = bmp.substr(0, bmp.size() - 40);
    lying[34] = 0;  // an image size of 0 is legal; the rows must still be there
    lying[35] = lying[36] = lying[37] = 0;
    const std::string lying_key = picture_key(lying);
    store_picture_file(app, lying_key, lying);
    const std::string short_key = "00000000000000ab";
    store_picture_file(app, short_key, bmp.substr(0, 54));
    for (const auto& key : {lying_key, short_key}) {
        EXPECT_EQ(error_of(write_to_clipboard(app, app.shared, "[Image]\n" + key)),
                  std::optional<std::string>("OS error 1462: Incorrect size argument."));
        EXPECT_EQ(xclip_read(), "before");
    }
    // A key that is not of the watcher's form is written as text, marker included.
    ASSERT_EQ(error_of(write_to_clipboard(app, app.shared, "[Image]\n../history.json!")), std::nullopt);
    EXPECT_EQ(xclip_read(), "[Image]\n../history.json!");
}

}  // namespace
}  // namespace tov::testing
