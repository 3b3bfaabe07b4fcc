// The program's 16 x 16 picture: a blue clipboard with a white sheet on a transparent
// ground, drawn with 4 x 4 supersampling so the edges come out soft.
#include <algorithm>
#include <cmath>

#include "context/app_context.h"

namespace tov {
namespace {

struct Color {
    double r, g, b;
};

// Inside test for a rounded rectangle [x0,x1] x [y0,y1] with corner radius rad.
bool in_rounded_rect(double x, double y, double x0, double y0, double x1, double y1, double rad) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    const double cx = std::clamp(x, x0 + rad, x1 - rad);
    const double cy = std::clamp(y, y0 + rad, y1 - rad);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
}

// The colour at one sample point, or nothing on the transparent ground.
bool sample(double x, double y, Color& out) {
    const Color board{0.16, 0.45, 0.86};
    const Color clip{0.10, 0.27, 0.55};
    const Color sheet{1.0, 1.0, 1.0};
    const Color line{0.62, 0.72, 0.86};
    bool hit = false;
    if (in_rounded_rect(x, y, 1.5, 2.0, 14.5, 15.5, 2.0)) {
        out = board;
        hit = true;
    }
    if (in_rounded_rect(x, y, 4.0, 4.5, 12.0, 14.0, 0.8)) {
        out = sheet;
        for (double ly : {7.0, 9.5, 12.0})
            if (y >= ly - 0.5 && y <= ly + 0.5 && x >= 5.5 && x <= (ly > 11 ? 9.0 : 10.5)) out = line;
    }
    if (in_rounded_rect(x, y, 5.0, 0.5, 11.0, 4.0, 1.2)) {
        out = clip;
        hit = true;
    }
    return hit;
}

}  // namespace

RgbaIcon clipboard_icon() {
    RgbaIcon icon;
    icon.width = 16;
    icon.height = 16;
    icon.rgba.assign(16 * 16 * 4, 0);
    constexpr int kSamples = 4;
    for (int py = 0; py < 16; ++py) {
        for (int px = 0; px < 16; ++px) {
            double r = 0, g = 0, b = 0;
            int covered = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    Color c{};
                    if (!sample(px + (sx + 0.5) / kSamples, py + (sy + 0.5) / kSamples, c)) continue;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    ++covered;
                }
            }
            if (covered == 0) continue;
            std::uint8_t* p = &icon.rgba[(py * 16 + px) * 4];
            p[0] = static_cast<std::uint8_t>(std::lround(255 * r / covered));
            p[1] = static_cast<std::uint8_t>(std::lround(255 * g / covered));
            p[2] = static_cast<std::uint8_t>(std::lround(255 * b / covered));
            p[3] = static_cast<std::uint8_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
        }
    }
    return icon;
}

}  // namespace tov
