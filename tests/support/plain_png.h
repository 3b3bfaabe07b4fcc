// A PNG of one colour written row by row with zlib, so that a picture of many
// megapixels is a small file made without holding its pixels.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tov::testing {

// `channels` 1 (grey) or 4 (red, green, blue, alpha), every byte `value`.
inline std::string plain_png(std::uint32_t width, std::uint32_t height, int channels = 1, unsigned char value = 0) {
    auto be32 = [](std::string& out, std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xFF));
    };
    auto chunk = [&](std::string& out, const char* type, const std::string& data) {
        be32(out, std::uint32_t(data.size()));
        std::string body = std::string(type, 4) + data;
        out += body;
        be32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
    };
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    be32(header, width);
    be32(header, height);
    header.push_back('\x08');                        // 8 bits a sample
    header.push_back(channels == 4 ? '\x06' : '\x00');  // RGBA or grey
    header += std::string("\x00\x00\x00", 3);        // deflate, no filter, no interlace
    chunk(png, "IHDR", header);

    z_stream z{};
    deflateInit(&z, 9);
    std::vector<unsigned char> row(std::size_t(width) * std::size_t(channels) + 1, value);
    row[0] = 0;  // filter byte
    std::vector<unsigned char> out(1 << 16);
    std::string idat;
    for (std::uint32_t y = 0; y <= height; ++y) {
        bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk(png, "IDAT", idat);
    chunk(png, "IEND", "");
    return png;
}

}  // namespace tov::testing
