#include "platform/terminal_paste_keys.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tov::platform {
namespace {

struct TerminalKey {
    std::string_view name;  // a WM_CLASS part or an app id, lower case
    PasteKeystroke key;
};

constexpr auto ctrl_shift_v = PasteKeystroke::control_shift_v;
constexpr auto shift_insert = PasteKeystroke::shift_insert;

// The terminals by the names their windows carry. xterm and rxvt paste the clipboard
// with no key unless the user configured one; their Shift+Insert pastes PRIMARY (or
// CLIPBOARD, where xterm's selectToClipboard is on), which then holds the same text.
constexpr std::array<TerminalKey, 46> kTerminals{{
    {"xterm", shift_insert},
    {"uxterm", shift_insert},
    {"koi8rxterm", shift_insert},
    {"urxvt", shift_insert},
    {"rxvt", shift_insert},
    {"gnome-terminal", ctrl_shift_v},
    {"gnome-terminal-server", ctrl_shift_v},
    {"org.gnome.terminal", ctrl_shift_v},
    {"kgx", ctrl_shift_v},
    {"org.gnome.console", ctrl_shift_v},
    {"konsole", ctrl_shift_v},
    {"org.kde.konsole", ctrl_shift_v},
    {"yakuake", ctrl_shift_v},
    {"org.kde.yakuake", ctrl_shift_v},
    {"xfce4-terminal", ctrl_shift_v},
    {"org.xfce.terminal", ctrl_shift_v},
    {"tilix", ctrl_shift_v},
    {"com.gexperts.tilix", ctrl_shift_v},
    {"terminator", ctrl_shift_v},
    {"alacritty", ctrl_shift_v},
    {"kitty", ctrl_shift_v},
    {"foot", ctrl_shift_v},
    {"footclient", ctrl_shift_v},
    {"wezterm", ctrl_shift_v},
    {"org.wezfurlong.wezterm", ctrl_shift_v},
    {"st", ctrl_shift_v},
    {"st-256color", ctrl_shift_v},
    {"lxterminal", ctrl_shift_v},
    {"qterminal", ctrl_shift_v},
    {"mate-terminal", ctrl_shift_v},
    {"sakura", ctrl_shift_v},
    {"terminology", ctrl_shift_v},
    {"guake", ctrl_shift_v},
    {"tilda", ctrl_shift_v},
    {"roxterm", ctrl_shift_v},
    {"termite", ctrl_shift_v},
    {"cool-retro-term", ctrl_shift_v},
    {"deepin-terminal", ctrl_shift_v},
    {"ghostty", ctrl_shift_v},
    {"com.mitchellh.ghostty", ctrl_shift_v},
    {"contour", ctrl_shift_v},
    {"org.contourterminal.contour", ctrl_shift_v},
    {"com.raggesilver.blackbox", ctrl_shift_v},
    {"hyper", ctrl_shift_v},
    {"tabby", ctrl_shift_v},
    {"rio", ctrl_shift_v},
}};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    return text;
}

}  // namespace

PasteKeystroke paste_keystroke_for(const std::vector<std::string>& window_names) {
    for (const std::string& name : window_names) {
        const std::string wanted = lower(name);
        for (const TerminalKey& terminal : kTerminals)
            if (terminal.name == wanted) return terminal.key;
    }
    return PasteKeystroke::control_v;
}

}  // namespace tov::platform
