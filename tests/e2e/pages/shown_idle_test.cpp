// The history window left open with nothing happening: its search box keeps the focus and
// shows the caret the whole time, whether the desktop blinks carets or not (how often the
// program and its web processes wake meanwhile is a benchmark's figure).
#include "pages_fixture.h"

namespace tov::e2e {
namespace {

// The inside of the empty search box (its focused border left out), where the caret stands
// before the placeholder: about 16 pixels of the accent colour while it is drawn.
int caret_pixels(const WindowBox& window) { return take_area(window, 20, 52, 360, 26).count(accent_like); }

struct DesktopCaret {
    const char* name;
    const char* gtk_settings;  // the desktop's GTK settings the program starts with
};

void PrintTo(const DesktopCaret& caret, std::ostream* out) { *out << caret.name; }

class ShownIdle : public ::testing::TestWithParam<DesktopCaret> {};

TEST_P(ShownIdle, OpenWindowKeepsShowingItsCaret) {
    ProgramProcess program;
    std::filesystem::create_directories(program.home / ".config/gtk-3.0");
    std::ofstream(program.home / ".config/gtk-3.0/settings.ini") << "[Settings]\n" << GetParam().gtk_settings << "\n";
    program.start();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(program.data_folder() / "autostart_initialized"); }))
        << program_log(program);
    press_shortcut("ctrl+shift+v");
    std::optional<WindowBox> history = wait_for_focused_history(program);
    ASSERT_TRUE(history) << program_log(program);
    ASSERT_TRUE(wait_until([&] { return caret_pixels(*history) >= 8; })) << "no caret in the focused search box";
    // Drawn at every look, a blink's dark half would show within a few of them.
    for (int look = 0; look < 8; ++look) {
        EXPECT_GE(caret_pixels(*history), 8) << "look " << look;
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(focused_window_name(), kHistoryTitle);
}

INSTANTIATE_TEST_SUITE_P(Desktops, ShownIdle,
                         ::testing::Values(DesktopCaret{"Blinking", "gtk-cursor-blink=true"},
                                           DesktopCaret{"NotBlinking", "gtk-cursor-blink=false"}),
                         [](const ::testing::TestParamInfo<DesktopCaret>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace tov::e2e
