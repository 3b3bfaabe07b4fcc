/*
 * Builds small BMP files in memory and checks what decode_bmp and bmp_sizes_consistent make of
 * them. Pictures either go through encode_bmp, often with a few bytes then overwritten, or are
 * laid out by hand where another row layout is needed. The size check judges only whether header
 * and data fit together, so a file can pass it and still be refused by the decoder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/bmp_image.h"
#include "support/picture_files.h"

namespace tov {
namespace {

using testing::encode_bmp;

// Colours differ between neighbouring pixels, so swapped rows, columns or channels show up. Alpha
// stays within 200 to 249, never 0, which keeps these pictures clear of the all-zero alpha rule.
RgbaImage gradient(std::uint32_t w, std::uint32_t h) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.rgba.resize(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = img.rgba.data() + (std::size_t(y) * w + x) * 4;
            p[0] = std::uint8_t(x * 7);
            p[1] = std::uint8_t(y * 13);
            p[2] = std::uint8_t(x + y);
            p[3] = std::uint8_t(200 + x % 50);
        }
    return img;
}

// Overwrites four bytes, lowest first, as BMP headers store numbers: -2 becomes FE FF FF FF. The
// string must already reach at + 4 bytes.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

TEST(BmpImage, EncodeThenDecodeGivesTheSamePixels) {
    auto img = gradient(5, 3);
    auto bmp = encode_bmp(img);
    // 14 bytes of file header and 40 of picture header, then 60 of pixels; 32-bit rows need no
    // padding.
    ASSERT_EQ(bmp.size(), 54u + 5 * 3 * 4);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    auto back = decode_bmp(bmp);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->width, 5u);
    EXPECT_EQ(back->height, 3u);
    EXPECT_EQ(back->rgba, img.rgba);
}

TEST(BmpImage, TwentyFourBitTopDownRowsWithPaddingAndZeroImageSize) {
    // 3x2 pixels, 24 bits: rows of 9 bytes padded to 12; height -2 means top row first.
    std::string b(54 + 24, '\0');
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, 54);
    put32(b, 14, 40);
    put32(b, 18, 3);
    put32(b, 22, std::uint32_t(-2));
    b[26] = 1;
    b[28] = 24;
    put32(b, 34, 0);  // image size may be 0 for uncompressed pictures
    // Only the first stored row gets colour; the second stays zero.
    for (int i = 0; i < 3; ++i) {
        b[std::size_t(54 + i * 3)] = 10;  // blue
        b[std::size_t(54 + i * 3 + 2)] = 20;  // red
    }
    auto img = decode_bmp(b);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->rgba[0], 20);
    EXPECT_EQ(img->rgba[2], 10);
    EXPECT_EQ(img->rgba[3], 255);
    // Byte 12 is 3 pixels of 4 bytes in; reading the rows bottom up would give 20 here.
    EXPECT_EQ(img->rgba[12], 0);  // second row is black
}

TEST(BmpImage, AllZeroAlphaReadsAsOpaque) {
    auto img = gradient(2, 2);
    for (std::size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 0;
    auto back = decode_bmp(encode_bmp(img));
    ASSERT_TRUE(back);
    for (std::size_t i = 3; i < back->rgba.size(); i += 4) EXPECT_EQ(back->rgba[i], 255);
}

TEST(BmpImage, SizeChecksRefuseShortAndLyingFiles) {
    const std::string good = encode_bmp(gradient(4, 4));
    // The untouched file must pass, or the refusals below would prove nothing.
    ASSERT_TRUE(bmp_sizes_consistent(good));
    struct Case {
        const char* name;
        std::function<void(std::string&)> spoil;
    };
    // The good file has 64 bytes of pixels after its 54 of headers, so a height of 5 would need
    // 80.
    std::vector<Case> cases = {
        {"54 bytes or fewer", [](std::string& b) { b.resize(54); }},
        {"offset at the end", [](std::string& b) { put32(b, 10, std::uint32_t(b.size())); }},
        {"offset inside the headers", [](std::string& b) { put32(b, 10, 40); }},
        {"header size below 40", [](std::string& b) { put32(b, 14, 12); }},
        {"rows cut short", [](std::string& b) { b.resize(b.size() - 1); }},
        {"height larger than the data", [](std::string& b) { put32(b, 22, 5); }},
        {"huge width", [](std::string& b) { put32(b, 18, 0x7FFFFFFF); }},
        {"huge height", [](std::string& b) { put32(b, 22, 0x7FFFFFFF); }},
        {"zero width", [](std::string& b) { put32(b, 18, 0); }},
        {"negative width", [](std::string& b) { put32(b, 18, std::uint32_t(-4)); }},
        {"zero height", [](std::string& b) { put32(b, 22, 0); }},
        {"odd bit depth", [](std::string& b) { b[28] = 7; }},
        {"image size beyond the data", [](std::string& b) { put32(b, 34, 4 * 4 * 4 + 1); }},
    };
    for (auto& c : cases) {
        // A fresh copy each time, so that one case's damage does not reach the next.
        std::string b = good;
        c.spoil(b);
        EXPECT_FALSE(bmp_sizes_consistent(b)) << c.name;
        EXPECT_FALSE(decode_bmp(b)) << c.name;
    }
}

TEST(BmpImage, DecodeRefusesDepthsItCannotShow) {
    std::string b = encode_bmp(gradient(4, 4));
    b[28] = 8;  // 8 bits: the rows fit, but there is no palette handling
    EXPECT_TRUE(bmp_sizes_consistent(b));
    EXPECT_FALSE(decode_bmp(b));
}

}  // namespace
}  // namespace tov
