/*
 * Reads a window's rectangle off the X screen into packed RGB bytes, counts the pixels on which
 * two such pictures disagree, and writes PNG files to look at when they do. A capture that fails
 * gives an empty picture, which the comparison reports as not comparable rather than as equal. The
 * count and the saved difference picture go through the same two tests, one for whether a pixel
 * takes part and one for whether it disagrees, so the red marks are the pixels counted.
 */
#include "window_pictures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tov::e2e {
namespace {

// Larger than the noise of anti-aliasing, smaller than the faintest trace of old paint
// (rows drawn at 15 % differ by 30 and more on their letters).
constexpr int kChannelTolerance = 24;
// The caret is 1-2 px wide and about 17 px high, drawn in one picture and not the other.
constexpr int kPixelTolerance = 60;
// The panel's corner radius, and a pixel more for the anti-aliased edge.
constexpr int kCorner = 16;

// Leaves out a 16 by 16 square at each corner of the whole picture, not of the compared part. In a
// picture 400 wide, columns 0 to 15 and 384 to 399 count as its sides.
bool in_corner(int x, int y, int width, int height) {
    const bool left = x < kCorner, right = x >= width - kCorner;
    const bool top = y < kCorner, bottom = y >= height - kCorner;
    return (left || right) && (top || bottom);
}

// Half-open: x1 and y1 are one past the last column and row.
struct Bounds {
    int x0, y0, x1, y1;
};

// The far edge is taken from the unclamped start, so x = -10 with width 50 gives columns 0 to 39.
// A part that starts beyond the picture gives an empty range, and the loops over it do nothing.
Bounds bounds_of(const ComparedPart& part, int width, int height) {
    const int x1 = part.width > 0 ? std::min(width, part.x + part.width) : width;
    const int y1 = part.height > 0 ? std::min(height, part.y + part.height) : height;
    return {std::max(0, part.x), std::max(0, part.y), x1, y1};
}

// Band rows count from the top of the picture, not from part.y.
bool skipped(const ComparedPart& part, int y) {
    for (const RowBand& band : part.skipped)
        if (y >= band.top && y < band.bottom) return true;
    return false;
}

// One channel is enough, and the limit itself still passes: a step of 24 is equal, 25 differs.
bool differs(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) > kChannelTolerance || std::abs(a.g - b.g) > kChannelTolerance ||
           std::abs(a.b - b.b) > kChannelTolerance;
}

// A pixel that a neighbour in the other picture matches is the same drawing moved by less
// than a pixel (glyph edges land a little differently when a line is drawn anew).
bool matched_nearby(const ScreenArea& a, const ScreenArea& b, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= b.width || ny >= b.height) continue;
            if (!differs(a.at(x, y), b.at(nx, ny))) return true;
        }
    return false;
}

// Both directions are needed. With a caret one pixel wide only in b, the background pixel in a
// finds its match beside the caret; only the look from b to a finds the caret pixel without a
// partner.
bool disagree(const ScreenArea& a, const ScreenArea& b, int x, int y) {
    return differs(a.at(x, y), b.at(x, y)) && (!matched_nearby(a, b, x, y) || !matched_nearby(b, a, x, y));
}

bool compared(const ComparedPart& part, const Bounds& in, int x, int y, int width, int height) {
    return x >= in.x0 && x < in.x1 && y >= in.y0 && y < in.y1 && !skipped(part, y) && !in_corner(x, y, width, height);
}

bool write_png(const std::filesystem::path& file, int width, int height, const std::vector<std::uint8_t>& rgb) {
    const std::string command = "convert -size " + std::to_string(width) + "x" + std::to_string(height) +
                                " -depth 8 rgb:- 'png:" + file.string() + "' 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "w");
    if (!pipe) return false;
    const bool written = std::fwrite(rgb.data(), 1, rgb.size(), pipe) == rgb.size();
    // pclose comes first so that the pipe is closed and the child waited for even after a short
    // write.
    return pclose(pipe) == 0 && written;
}

}  // namespace

ScreenArea window_picture(const WindowBox& window) {
    // Opened on the first call and shared by all later ones; a failed open is not tried again.
    static Display* display = XOpenDisplay(nullptr);
    ScreenArea area;
    if (!display || window.width <= 0 || window.height <= 0) return area;
    // Read from the root window, so whatever covers the rectangle on the screen is in the picture
    // too.
    XImage* image = XGetImage(display, DefaultRootWindow(display), window.x, window.y, unsigned(window.width),
                              unsigned(window.height), AllPlanes, ZPixmap);
    if (!image) return area;
    area.width = window.width;
    area.height = window.height;
    area.rgb.resize(std::size_t(window.width) * std::size_t(window.height) * 3);
    // Shifts the mask down to its lowest set bit and scales the value to 0..255: with a five-bit
    // mask, 31 becomes 255 and 16 becomes 131. An empty mask gives 0, without dividing by zero.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return std::uint8_t(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    std::size_t i = 0;
    for (int y = 0; y < window.height; ++y)
        for (int x = 0; x < window.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            area.rgb[i++] = channel(pixel, image->red_mask);
            area.rgb[i++] = channel(pixel, image->green_mask);
            area.rgb[i++] = channel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    return area;
}

PictureDifference difference(const ScreenArea& a, const ScreenArea& b, const ComparedPart& part) {
    PictureDifference d;
    // The early return leaves pixels at 0 and comparable false, so a count of 0 means agreement
    // only together with the flag.
    if (a.rgb.empty() || a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return d;
    d.comparable = true;
    const Bounds in = bounds_of(part, a.width, a.height);
    for (int y = in.y0; y < in.y1; ++y)
        for (int x = in.x0; x < in.x1; ++x)
            if (compared(part, in, x, y, a.width, a.height) && disagree(a, b, x, y)) ++d.pixels;
    return d;
}

// 60 pixels still pass, 61 do not; a caret of 2 by 17 pixels accounts for 34.
bool same_picture(const PictureDifference& d) { return d.comparable && d.pixels <= kPixelTolerance; }

// The third picture needs equal sizes, as it is built pixel by pixel from both; the list holds its
// name in either case.
std::vector<std::filesystem::path> save_disagreement(const std::filesystem::path& folder, const std::string& stem,
                                                     const ScreenArea& after, const ScreenArea& fresh,
                                                     const ComparedPart& part) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::vector<std::filesystem::path> files{folder / (stem + "-after-change.png"), folder / (stem + "-drawn-anew.png"),
                                             folder / (stem + "-difference.png")};
    write_png(files[0], after.width, after.height, after.rgb);
    write_png(files[1], fresh.width, fresh.height, fresh.rgb);
    // The changed picture, dimmed; red where the two disagree, blue where nothing is compared.
    if (after.width == fresh.width && after.height == fresh.height) {
        std::vector<std::uint8_t> marks(after.rgb.size());
        const Bounds in = bounds_of(part, after.width, after.height);
        for (int y = 0; y < after.height; ++y)
            for (int x = 0; x < after.width; ++x) {
                // Three bytes a pixel, row after row: at width 400, the pixel x = 2, y = 1 starts
                // at byte 1206.
                const std::size_t i = (std::size_t(y) * std::size_t(after.width) + std::size_t(x)) * 3;
                const Rgb a = after.at(x, y);
                // Dimmed to a third, no channel exceeds 85, so the full red of a disagreement
                // stands out from any red in the window.
                Rgb out{std::uint8_t(a.r / 3), std::uint8_t(a.g / 3), std::uint8_t(a.b / 3)};
                if (!compared(part, in, x, y, after.width, after.height)) out.b = std::uint8_t(std::min(255, out.b + 60));
                else if (disagree(after, fresh, x, y)) out = {255, 0, 0};
                marks[i] = out.r;
                marks[i + 1] = out.g;
                marks[i + 2] = out.b;
            }
        write_png(files[2], after.width, after.height, marks);
    }
    return files;
}

}  // namespace tov::e2e
