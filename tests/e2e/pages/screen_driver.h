// Driving the program's real windows from outside, as a user would: window lookup and
// geometry, clicks and keys through xdotool, and the screen read back with import.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tov::e2e {

struct WindowBox {
    std::string id;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// A rectangle of the screen as it was when taken.
struct ScreenArea {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
    Rgb at(int x, int y) const;
    int count(const std::function<bool(Rgb)>& test) const;
    bool operator==(const ScreenArea&) const = default;
};

// The program's mapped window with exactly this title.
std::optional<WindowBox> visible_window(pid_t pid, const std::string& title);
std::string focused_window_name();

// A left click at a point given relative to the window's top-left corner.
void click_in(const WindowBox& window, int dx, int dy);
void press_keys(const std::string& keys);     // e.g. "ctrl+alt+k" or "Down Return"
void type_text(const std::string& text);

// Part of a window (relative coordinates) as drawn on the screen now; empty when
// the screen could not be read.
ScreenArea take_area(const WindowBox& window, int dx, int dy, int width, int height);

// Colours of the pages: the violet accent of the default theme.
bool accent_like(Rgb c);
int luminance(Rgb c);

}  // namespace tov::e2e
