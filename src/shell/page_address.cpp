#include "shell/page_address.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tov {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_with(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view sig) {
    if (bytes.size() < offset + sig.size()) return false;
    return std::memcmp(bytes.data() + offset, sig.data(), sig.size()) == 0;
}

struct Signature {
    std::size_t offset;
    std::string_view bytes;
    const char* mime;
};

using namespace std::string_view_literals;

// Binary formats recognised by their first bytes: pictures, audio and video, fonts,
// archives, documents and executables.
const std::array kSignatures = {
    Signature{0, "\x89PNG\r\n\x1a\n"sv, "image/png"},
    Signature{0, "\xff\xd8\xff"sv, "image/jpeg"},
    Signature{0, "GIF87a"sv, "image/gif"},
    Signature{0, "GIF89a"sv, "image/gif"},
    Signature{0, "BM"sv, "image/bmp"},
    Signature{0, "\x00\x00\x01\x00"sv, "image/vnd.microsoft.icon"},
    Signature{0, "II*\x00"sv, "image/tiff"},
    Signature{0, "MM\x00*"sv, "image/tiff"},
    Signature{0, "8BPS"sv, "image/vnd.adobe.photoshop"},
    Signature{0, "\x76\x2f\x31\x01"sv, "image/x-exr"},
    Signature{0, "ID3"sv, "audio/mpeg"},
    Signature{0, "fLaC"sv, "audio/x-flac"},
    Signature{0, "OggS"sv, "audio/ogg"},
    Signature{0, "MThd"sv, "audio/midi"},
    Signature{0, "#!AMR"sv, "audio/amr"},
    Signature{0, "\x1a\x45\xdf\xa3"sv, "video/webm"},
    Signature{0, "FLV"sv, "video/x-flv"},
    Signature{0, "wOFF"sv, "application/font-woff"},
    Signature{0, "wOF2"sv, "application/font-woff"},
    Signature{0, "\x00\x01\x00\x00\x00"sv, "application/font-sfnt"},
    Signature{0, "OTTO\x00"sv, "application/font-sfnt"},
    Signature{0, "PK\x03\x04"sv, "application/zip"},
    Signature{0, "PK\x05\x06"sv, "application/zip"},
    Signature{0, "\x1f\x8b"sv, "application/gzip"},
    Signature{0, "BZh"sv, "application/x-bzip2"},
    Signature{0, "7z\xbc\xaf\x27\x1c"sv, "application/x-7z-compressed"},
    Signature{0, "\xfd" "7zXZ\x00"sv, "application/x-xz"},
    Signature{0, "Rar!\x1a\x07"sv, "application/vnd.rar"},
    Signature{0, "\x28\xb5\x2f\xfd"sv, "application/zstd"},
    Signature{257, "ustar"sv, "application/x-tar"},
    Signature{0, "%PDF"sv, "application/pdf"},
    Signature{0, "{\\rtf"sv, "application/rtf"},
    Signature{0, "SQLite format 3\x00"sv, "application/vnd.sqlite3"},
    Signature{0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "application/x-ole-storage"},
    Signature{0, "\x00" "asm"sv, "application/wasm"},
    Signature{0, "\x7f" "ELF"sv, "application/x-executable"},
    Signature{0, "MZ"sv, "application/vnd.microsoft.portable-executable"},
    Signature{0, "\xca\xfe\xba\xbe"sv, "application/java"},
    Signature{0, "dex\n"sv, "application/vnd.android.dex"},
};

}  // namespace

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    const char* kReplacement = "\xef\xbf\xbd";
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        std::uint32_t min = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            len = 2;
            min = 0x80;
        } else if (c >= 0xe0 && c <= 0xef) {
            len = 3;
            min = 0x800;
        } else if (c >= 0xf0 && c <= 0xf4) {
            len = 4;
            min = 0x10000;
        } else {
            out += kReplacement;
            ++i;
            continue;
        }
        // Take the longest valid prefix; a broken sequence is replaced once and the
        // scan goes on at the first byte that does not belong to it.
        std::uint32_t cp = c & (0xff >> (len + 1));
        std::size_t j = 1;
        for (; j < len && i + j < s.size(); ++j) {
            const auto cc = static_cast<unsigned char>(s[i + j]);
            if ((cc & 0xc0) != 0x80) break;
            cp = (cp << 6) | (cc & 0x3f);
            // Reject overlong forms, surrogates and code points past U+10FFFF as soon
            // as the second byte shows them.
            if (j == 1) {
                if (c == 0xe0 && cc < 0xa0) break;
                if (c == 0xed && cc >= 0xa0) break;
                if (c == 0xf0 && cc < 0x90) break;
                if (c == 0xf4 && cc >= 0x90) break;
            }
        }
        if (j == len && cp >= min) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out += kReplacement;
            i += std::max<std::size_t>(j, 1);
        }
    }
    return out;
}

std::string percent_decode_path(std::string_view path) {
    std::string raw;
    raw.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            const int hi = hex_value(path[i + 1]);
            const int lo = hex_value(path[i + 2]);
            if (hi >= 0 && lo >= 0) {
                raw += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        raw += path[i];
    }
    return lossy_utf8(raw);
}

std::optional<std::string> sniff_binary_type(std::span<const std::uint8_t> bytes) {
    for (const auto& sig : kSignatures)
        if (starts_with(bytes, sig.offset, sig.bytes)) return std::string(sig.mime);
    if (starts_with(bytes, 0, "RIFF") && bytes.size() >= 12) {
        if (starts_with(bytes, 8, "WEBP")) return "image/webp";
        if (starts_with(bytes, 8, "WAVE")) return "audio/x-wav";
        if (starts_with(bytes, 8, "AVI ")) return "video/x-msvideo";
    }
    if (starts_with(bytes, 4, "ftyp") && bytes.size() >= 12) {
        const std::string_view brand(reinterpret_cast<const char*>(bytes.data() + 8), 4);
        if (brand == "avif" || brand == "avis") return "image/avif";
        if (brand == "heic" || brand == "heix" || brand == "mif1") return "image/heif";
        if (brand == "M4A ") return "audio/m4a";
        if (brand == "qt  ") return "video/quicktime";
        return "video/mp4";
    }
    return std::nullopt;
}

std::string page_mime_type(std::string_view request_path, std::span<const std::uint8_t> bytes) {
    if (request_path.ends_with(".svg")) return "image/svg+xml";
    if (auto sniffed = sniff_binary_type(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
    const auto dot = request_path.rfind('.');
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : request_path.substr(dot + 1);
    if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
    if (ext == "csv") return "text/csv";
    if (ext == "html") return "text/html";
    if (ext == "ico") return "image/vnd.microsoft.icon";
    if (ext == "js" || ext == "mjs") return "text/javascript";
    if (ext == "json") return "application/json";
    if (ext == "jsonld") return "application/ld+json";
    if (ext == "mp4") return "video/mp4";
    if (ext == "bin") return "application/octet-stream";
    if (ext == "rtf") return "application/rtf";
    if (ext == "svg") return "image/svg+xml";
    if (ext == "txt") return "text/plain";
    return "text/html";
}

std::optional<PageAnswer> answer_page_request(const EmbeddedPageFiles& table, std::string_view request_path) {
    std::string_view raw = request_path;
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decode_path(raw);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);
    const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", "index.html"};
    for (const auto& candidate : candidates) {
        const std::string key = "/" + candidate;
        auto bytes = get_page_file(table, key);
        if (!bytes) continue;
        PageAnswer answer;
        answer.file_path = key;
        if (key.ends_with(".html")) {
            const std::string text = lossy_utf8({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
            bytes->assign(text.begin(), text.end());
        }
        answer.mime_type = page_mime_type(path, *bytes);
        answer.bytes = std::move(*bytes);
        return answer;
    }
    return std::nullopt;
}

std::optional<std::string> clip_image_key(std::string_view request_path) {
    constexpr std::string_view kPrefix = "/clip-image/";
    if (!request_path.starts_with(kPrefix)) return std::nullopt;
    const std::string_view key = request_path.substr(kPrefix.size());
    if (key.size() != 16) return std::nullopt;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return std::string(key);
}

}  // namespace tov
