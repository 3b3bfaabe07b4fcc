// The history window of the real program: a text another application copied is listed,
// Enter pastes it into the window that had the focus before, and a picture entry is
// drawn with its thumbnail.
#include "integration/clipboard/x11_test_support.h"
#include "pages_fixture.h"

namespace tov::e2e {
namespace {

bool history_file_holds(const ProgramProcess& program, const std::string& text) {
    auto history = json_file(program.data_folder() / "history.json");
    if (!history || !history->is_array()) return false;
    for (const auto& entry : *history)
        if (entry.is_object() && entry.value("text", "").rfind(text, 0) == 0) return true;
    return false;
}

// Pixels of the first row's text: light on the dark panel.
int first_row_text_pixels(const WindowBox& window) {
    ScreenArea row = take_area(window, 16, 108, 300, 40);
    return row.count([](Rgb c) { return luminance(c) > 150; });
}

bool magenta(Rgb c) { return c.r >= 250 && c.g <= 5 && c.b >= 250; }

TEST(HistoryPage, CopiedTextIsListedEnterPastesItAndPictureShowsItsThumbnail) {
    ProgramProcess program;
    program.start();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(program.data_folder() / "autostart_initialized"); }))
        << program_log(program);

    // The application the user pastes into: a text field with the focus.
    testing::Child target = testing::spawn({TOV_TEST_WINDOW, "field"}, true);
    ASSERT_TRUE(target.wait_for_line("READY"));
    ASSERT_TRUE(wait_until([] { return focused_window_name() == "clipboard test window"; }));

    const std::string text = "a text copied for the history window";
    auto text_file = program.home / "copied.txt";
    testing::write_bytes(text_file, text);
    xclip_copy_file(text_file);
    ASSERT_TRUE(wait_until([&] { return history_file_holds(program, text); })) << program_log(program);

    // The shortcut shows the list with the copy as its first row.
    press_shortcut("ctrl+shift+v");
    std::optional<WindowBox> history = wait_for_focused_history(program);
    ASSERT_TRUE(history) << program_log(program);
    EXPECT_EQ(history->width, 400);
    EXPECT_EQ(history->height, 600);
    int row_pixels = 0;
    ASSERT_TRUE(wait_until([&] { return (row_pixels = first_row_text_pixels(*history)) >= 30; }))
        << "text pixels in the first row: " << row_pixels;

    // ArrowDown selects the first entry; Enter pastes it: the program hides the window,
    // and the paste keystroke reaches the field, which had the focus before.
    press_keys("Down");
    std::this_thread::sleep_for(300ms);  // keys of one window arrive in order; this only spaces them
    press_keys("Return");
    ASSERT_TRUE(wait_until([&] { return history_hidden(program); }));
    bool pasted = false;
    while (auto line = target.read_line(std::chrono::milliseconds(15000)))
        if (*line == "TEXT:" + text) {
            pasted = true;
            break;
        }
    EXPECT_TRUE(pasted) << "the field never showed the pasted text";
    EXPECT_EQ(xclip_read(), text);

    // A picture of one colour on the clipboard becomes a picture entry, drawn with its
    // thumbnail once the window shows: that colour appears inside the window.
    auto picture = program.home / "picture.png";
    command_output("convert -size 64x48 xc:'#ff00ff' 'png:" + picture.string() + "' 2>/dev/null");
    ASSERT_TRUE(std::filesystem::exists(picture));
    xclip_copy_file(picture, "image/png");
    ASSERT_TRUE(wait_until([&] { return history_file_holds(program, "[Image]\n"); })) << program_log(program);

    WindowBox area = *history;
    EXPECT_EQ(take_area(area, 0, 0, area.width, area.height).count(magenta), 0) << "the colour shows already";
    press_shortcut("ctrl+shift+v");
    history = wait_for_focused_history(program);
    ASSERT_TRUE(history) << program_log(program);
    int shown = 0;
    EXPECT_TRUE(wait_until([&] {
        shown = take_area(*history, 0, 0, history->width, history->height).count(magenta);
        return shown >= 64 * 24;
    })) << "picture pixels in the window: " << shown;
}

}  // namespace
}  // namespace tov::e2e
