// The paste key by the focused window's names, as real terminals and other programs
// name their windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal_paste_keys.h"

namespace tov::platform {
namespace {

TEST(TerminalPasteKeys, WindowNamesOfRealProgramsGetTheirPasteKey) {
    struct Case {
        std::vector<std::string> names;  // WM_CLASS instance and class, or an app id
        PasteKeystroke key;
    };
    const Case cases[] = {
        {{"xterm", "XTerm"}, PasteKeystroke::shift_insert},
        {{"uxterm", "UXTerm"}, PasteKeystroke::shift_insert},
        {{"urxvt", "URxvt"}, PasteKeystroke::shift_insert},
        {{"xfce4-terminal", "Xfce4-terminal"}, PasteKeystroke::control_shift_v},
        {{"gnome-terminal-server", "Gnome-terminal"}, PasteKeystroke::control_shift_v},
        {{"st-256color", "St"}, PasteKeystroke::control_shift_v},
        {{"Alacritty", "Alacritty"}, PasteKeystroke::control_shift_v},
        // A terminal found by its class alone, its instance named by the user (-name).
        {{"scratchpad", "kitty"}, PasteKeystroke::control_shift_v},
        {{"org.gnome.Terminal"}, PasteKeystroke::control_shift_v},
        {{"foot"}, PasteKeystroke::control_shift_v},
        // Wayland app ids, reverse-domain ones too, in the letter case the program picks.
        {{"org.wezfurlong.wezterm"}, PasteKeystroke::control_shift_v},
        {{"org.kde.konsole"}, PasteKeystroke::control_shift_v},
        {{"Alacritty"}, PasteKeystroke::control_shift_v},
        // Names that only hold a terminal's name are other programs.
        {{"gedit", "Gedit"}, PasteKeystroke::control_v},
        {{"xterm-notes", "Xtermnotes"}, PasteKeystroke::control_v},
        {{"firefox-esr", "firefox-esr"}, PasteKeystroke::control_v},
        {{"stellarium", "Stellarium"}, PasteKeystroke::control_v},
        {{}, PasteKeystroke::control_v},
        {{""}, PasteKeystroke::control_v},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& name : c.names) shown += name + " ";
        EXPECT_EQ(paste_keystroke_for(c.names), c.key) << shown;
    }
}

}  // namespace
}  // namespace tov::platform
