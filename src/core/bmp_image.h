// Pictures are stored as the bytes of a BMP file (file header, 40-byte information
// header, pixel rows). These helpers build such files from pixels and read them back,
// checking every size before a pixel is touched.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

// Pixels top row first, four bytes (red, green, blue, alpha) per pixel.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The 54 bytes before the pixel rows of a 32-bit uncompressed bottom-up BMP file; the
// rows follow bottom row first, four bytes (blue, green, red, alpha) per pixel.
std::string bmp_header(std::uint32_t width, std::uint32_t height);

// True when the pixel data that the headers describe lies wholly inside the file:
// longer than 54 bytes, a pixel-data offset inside the file and after the headers,
// the rows that width, height and bit depth ask for present, and at least as many
// bytes as the image-size field names (which may be 0).
bool bmp_sizes_consistent(std::string_view file);

// The pixels of a checked BMP file of 24 or 32 bits per pixel (uncompressed, or 32 bits
// with the usual colour masks); nothing for any other file. A 32-bit file whose alpha
// bytes are all 0 (as many writers leave them) reads as opaque.
std::optional<RgbaImage> decode_bmp(std::string_view file);

}  // namespace tov
