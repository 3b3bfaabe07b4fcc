/*
 * Builds the header of a 32-bit BMP file and reads BMP files back into RGBA pixels. read_layout
 * does the size checks for both bmp_sizes_consistent and decode_bmp: it takes offsets and sizes
 * from the file's own bytes and answers nothing when they do not fit. decode_bmp then narrows the
 * accepted kinds and copies pixels by that offset and stride with no further bounds checks, so a
 * check loosened in read_layout would let those reads run past the file.
 */
#include "core/bmp_image.h"

#include <cstdlib>
#include <limits>

namespace tov {

namespace {

// Puts the value together from little-endian bytes whatever the host's order; the caller must know
// that at + 3 is inside the view. Going through uint8_t keeps a negative char from spreading its
// sign bits over the higher bytes.
std::uint32_t u32_at(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}
std::uint16_t u16_at(std::string_view b, std::size_t at) {
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}
std::int32_t i32_at(std::string_view b, std::size_t at) { return static_cast<std::int32_t>(u32_at(b, at)); }

void put_u32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kInfoHeader = 40;

struct BmpLayout {
    std::uint32_t offset = 0;
    std::uint32_t header_size = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool top_down = false;
    std::uint16_t bits = 0;
    std::uint32_t compression = 0;
    // Bytes per row, padding included; stays 0 for compressed rows, so it must not be used for
    // them.
    std::uint64_t stride = 0;
};

std::optional<BmpLayout> read_layout(std::string_view f) {
    // Covers every fixed header read below, the last of which ends at byte 37.
    if (f.size() <= 54) return std::nullopt;
    BmpLayout l;
    l.offset = u32_at(f, 10);
    if (l.offset >= f.size()) return std::nullopt;
    l.header_size = u32_at(f, 14);
    // Added in 64 bits, so a huge header_size cannot wrap round to a small sum and pass.
    if (l.header_size < kInfoHeader || std::uint64_t(kFileHeader) + l.header_size > l.offset) return std::nullopt;
    std::int32_t w = i32_at(f, 18);
    std::int32_t h = i32_at(f, 22);
    // The smallest int32 has no positive counterpart, so negating it below would overflow.
    if (w <= 0 || h == 0 || h == std::numeric_limits<std::int32_t>::min()) return std::nullopt;
    l.width = std::uint32_t(w);
    l.top_down = h < 0;
    l.height = std::uint32_t(h < 0 ? -h : h);
    l.bits = u16_at(f, 28);
    l.compression = u32_at(f, 30);
    std::uint32_t image_size = u32_at(f, 34);
    std::uint64_t available = f.size() - l.offset;
    if (available < image_size) return std::nullopt;
    switch (l.bits) {
        case 1: case 4: case 8: case 16: case 24: case 32: break;
        default: return std::nullopt;
    }
    // Run-length compressed rows have no fixed size; only the image-size field bounds them.
    if (l.compression != 0 && l.compression != 3) return l;
    // Rows are padded to whole 4-byte units: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 gives
    // 3 units, so 12 bytes.
    l.stride = (std::uint64_t(l.width) * l.bits + 31) / 32 * 4;
    // Dividing avoids a height times stride product that might overflow; stride is at least 4
    // here, because width is at least 1.
    if (l.height > available / l.stride) return std::nullopt;
    return l;
}

}  // namespace

std::string bmp_header(std::uint32_t width, std::uint32_t height) {
    std::uint64_t pixel_bytes = std::uint64_t(width) * height * 4;
    std::string out;
    out += "BM";
    put_u32(out, static_cast<std::uint32_t>(54 + pixel_bytes));
    put_u32(out, 0);
    put_u32(out, 54);
    put_u32(out, kInfoHeader);
    put_u32(out, width);
    put_u32(out, height);  // positive: bottom row first
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, 0);  // uncompressed
    put_u32(out, static_cast<std::uint32_t>(pixel_bytes));
    put_u32(out, 2835);  // 72 dots per inch
    put_u32(out, 2835);
    put_u32(out, 0);
    put_u32(out, 0);
    return out;
}

bool bmp_sizes_consistent(std::string_view file) { return read_layout(file).has_value(); }

std::optional<RgbaImage> decode_bmp(std::string_view f) {
    auto layout = read_layout(f);
    if (!layout) return std::nullopt;
    const BmpLayout& l = *layout;
    if (u16_at(f, 26) != 1) return std::nullopt;
    bool bitfields = l.compression == 3;
    if (l.compression != 0 && !bitfields) return std::nullopt;
    if (l.bits != 24 && l.bits != 32) return std::nullopt;
    if (bitfields) {
        // Masks follow a 40-byte header, or sit inside a larger one.
        if (l.bits != 32 || l.offset < kFileHeader + kInfoHeader + 12) return std::nullopt;
        std::size_t masks = kFileHeader + kInfoHeader;
        if (u32_at(f, masks) != 0x00FF0000 || u32_at(f, masks + 4) != 0x0000FF00 || u32_at(f, masks + 8) != 0x000000FF)
            return std::nullopt;
    }
    RgbaImage img;
    img.width = l.width;
    img.height = l.height;
    img.rgba.resize(std::size_t(l.width) * l.height * 4);
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < l.height; ++y) {
        // Output is top row first, so a bottom-up file is read backwards: with height 3, output
        // row 0 comes from file row 2.
        std::uint32_t file_row = l.top_down ? y : l.height - 1 - y;
        const char* src = f.data() + l.offset + std::size_t(file_row) * l.stride;
        std::uint8_t* dst = img.rgba.data() + std::size_t(y) * l.width * 4;
        for (std::uint32_t x = 0; x < l.width; ++x) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(src) + std::size_t(x) * (l.bits / 8);
            dst[0] = s[2];
            dst[1] = s[1];
            dst[2] = s[0];
            dst[3] = l.bits == 32 ? s[3] : 255;
            if (l.bits == 32 && s[3] != 0) any_alpha = true;
            dst += 4;
        }
    }
    // Decided only after the last row, since a single non-zero alpha byte anywhere means the
    // stored values are kept.
    if (l.bits == 32 && !any_alpha)
        for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
    return img;
}

}  // namespace tov
