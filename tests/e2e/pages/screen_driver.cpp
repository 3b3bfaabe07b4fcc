/*
 * Drives and reads the X screen by running xdotool and ImageMagick's import through command_output
 * and parsing what they print. visible_window gives a box in screen coordinates, to which click_in
 * and take_area add their offsets, so a box taken before the window moved points at the wrong
 * place. The tools' error output is discarded: a failure shows only as no window, an empty name or
 * an empty area. Keys and typed text name no window and go to whichever has the focus.
 */
#include "screen_driver.h"

#include <sstream>

#include "program_process.h"

namespace tov::e2e {

namespace {

std::string quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // A single quote cannot be escaped inside single quotes, so the string is closed, an
        // escaped quote added and the string reopened: it's becomes 'it'\''s'.
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

}  // namespace

Rgb ScreenArea::at(int x, int y) const {
    // Rows follow each other, three bytes a pixel: at width 400, x 2 and y 1 start at byte (400 +
    // 2) * 3 = 1206. x must stay below width, or the pixel comes from a later row.
    std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
    if (i + 2 >= rgb.size()) return {};
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
}

int ScreenArea::count(const std::function<bool(Rgb)>& test) const {
    int n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
        if (test({rgb[i], rgb[i + 1], rgb[i + 2]})) ++n;
    return n;
}

std::optional<WindowBox> visible_window(pid_t pid, const std::string& title) {
    std::string ids = command_output("xdotool search --onlyvisible --pid " + std::to_string(pid) + " --name " +
                                     quoted("^" + title + "$") + " 2>/dev/null");
    std::istringstream lines(ids);
    std::string id;
    while (std::getline(lines, id)) {
        if (id.empty()) continue;
        // The search matches without regard to case: check the title exactly.
        if (command_output("xdotool getwindowname " + id + " 2>/dev/null") != title + "\n") continue;
        WindowBox box;
        box.id = id;
        std::istringstream shell(command_output("xdotool getwindowgeometry --shell " + id + " 2>/dev/null"));
        std::string line;
        while (std::getline(shell, line)) {
            auto eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string key = line.substr(0, eq);
            int value = std::atoi(line.c_str() + eq + 1);
            if (key == "X") box.x = value;
            else if (key == "Y") box.y = value;
            else if (key == "WIDTH") box.width = value;
            else if (key == "HEIGHT") box.height = value;
        }
        // The tray icon, embedded in a tray, carries the program's title too.
        if (box.width > 64 && box.height > 64) return box;
    }
    return std::nullopt;
}

std::string focused_window_name() {
    std::string name = command_output("xdotool getwindowfocus getwindowname 2>/dev/null");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

void click_in(const WindowBox& window, int dx, int dy) {
    command_output("xdotool mousemove --sync " + std::to_string(window.x + dx) + " " + std::to_string(window.y + dy) +
                   " click 1 2>/dev/null");
}

void press_keys(const std::string& keys) { command_output("xdotool key --clearmodifiers " + keys + " 2>/dev/null"); }

void type_text(const std::string& text) {
    command_output("xdotool type --clearmodifiers --delay 30 " + quoted(text) + " 2>/dev/null");
}

ScreenArea take_area(const WindowBox& window, int dx, int dy, int width, int height) {
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(window.x + dx) +
                           "+" + std::to_string(window.y + dy);
    std::string raw = command_output("import -window root -crop " + geometry + " -depth 8 rgb:- 2>/dev/null");
    ScreenArea area;
    // Fewer bytes than asked for, as when the crop passes the screen's edge, give an empty area,
    // on which count returns 0.
    if (raw.size() != std::size_t(width) * std::size_t(height) * 3) return area;
    area.width = width;
    area.height = height;
    area.rgb.assign(raw.begin(), raw.end());
    return area;
}

bool accent_like(Rgb c) { return c.b >= 200 && c.b - c.g >= 90 && c.r >= 80 && c.r <= 170; }

// The weights add up to 1000, so the result stays within 0 to 255; magenta (255, 0, 255) gives
// 105.
int luminance(Rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }

}  // namespace tov::e2e
