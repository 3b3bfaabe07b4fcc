// Pictures of a window as the X server shows it, compared with a small tolerance, and
// saved as PNG files (both pictures and their difference) when they disagree.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "screen_driver.h"

namespace tov::e2e {

// Rows of the picture left out of a comparison (a text that differs on purpose).
struct RowBand {
    int top = 0;
    int bottom = 0;  // one past the last row
};

// The part of two pictures that must agree: a rectangle of the window, without the
// window's rounded corners (the desktop or another window shows there) and without bands.
struct ComparedPart {
    int x = 0;
    int y = 0;
    int width = 0;   // 0: to the window's right edge
    int height = 0;  // 0: to the window's bottom edge
    std::vector<RowBand> skipped;
};

struct PictureDifference {
    int pixels = 0;   // pixels whose colour differs beyond anti-aliasing noise
    bool comparable = false;
};

// The window's picture as the X server holds it now (read straight from the server: the
// settling loops take many pictures).
ScreenArea window_picture(const WindowBox& window);

PictureDifference difference(const ScreenArea& a, const ScreenArea& b, const ComparedPart& part);

// Within the tolerance: the text caret (which blinks) and stray anti-aliased pixels.
bool same_picture(const PictureDifference& d);

// Writes the two pictures and a third one that marks in red where they differ; answers
// the three file names.
std::vector<std::filesystem::path> save_disagreement(const std::filesystem::path& folder, const std::string& stem,
                                                     const ScreenArea& after, const ScreenArea& fresh,
                                                     const ComparedPart& part);

}  // namespace tov::e2e
