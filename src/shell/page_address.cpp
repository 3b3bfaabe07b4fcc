/*
 * Turns a request path into the embedded page file that answers it, with its MIME type.
 * answer_page_request trims and decodes the path, tries several file names in the table, and has
 * page_mime_type choose a type from the name and the leading bytes. clip_image_key stands apart:
 * it recognises clip image paths and extracts their key.
 */
#include "shell/page_address.h"

#include <array>
#include <charconv>
#include <cstring>

#include "core/text_from_bytes.h"

namespace tov {
namespace {

// The length check must come first, since memcmp would otherwise read past the end of short files.
bool starts_with(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view sig) {
    if (bytes.size() < offset + sig.size()) return false;
    return std::memcmp(bytes.data() + offset, sig.data(), sig.size()) == 0;
}

// The sv literals keep zero bytes inside a signature. Built from a plain C string, the icon
// signature would end at its first zero, become empty and match every file.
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

// The extension is written without its dot and compared exactly, so upper-case extensions do not
// match.
struct ExtensionType {
    std::string_view extension;
    const char* mime;
};

// Not g_content_type_guess: it types ".js" application/javascript and "/settings" application/octet-stream.
const std::array kTypesByExtension = {
    ExtensionType{"css", "text/css"},
    ExtensionType{"less", "text/css"},
    ExtensionType{"sass", "text/css"},
    ExtensionType{"styl", "text/css"},
    ExtensionType{"csv", "text/csv"},
    ExtensionType{"html", "text/html"},
    ExtensionType{"ico", "image/vnd.microsoft.icon"},
    ExtensionType{"js", "text/javascript"},
    ExtensionType{"mjs", "text/javascript"},
    ExtensionType{"json", "application/json"},
    ExtensionType{"jsonld", "application/ld+json"},
    ExtensionType{"mp4", "video/mp4"},
    ExtensionType{"bin", "application/octet-stream"},
    ExtensionType{"rtf", "application/rtf"},
    ExtensionType{"svg", "image/svg+xml"},
    ExtensionType{"txt", "text/plain"},
};

}  // namespace

// Decodes in one pass, so "%2541" becomes "%41" and is not decoded again. Malformed escapes stay
// as they are. The text conversion waits until the end because one UTF-8 character can span
// several escapes, as in "%C3%A9".
std::string percent_decode_path(std::string_view path) {
    std::string raw;
    raw.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()) {
            const char* digits = path.data() + i + 1;
            unsigned byte = 0;
            const auto [end, error] = std::from_chars(digits, digits + 2, byte, 16);
            // Both digits must be consumed: for "%4g" from_chars succeeds with 4 but stops after
            // one digit, so the percent sign is kept literally.
            if (error == std::errc() && end == digits + 2) {
                raw += static_cast<char>(byte);
                // Skips the two digits; the loop's own increment passes the percent sign.
                i += 2;
                continue;
            }
        }
        raw += path[i];
    }
    return text_from_bytes(raw);
}

// The first matching signature wins. RIFF and ftyp files are handled after the table because their
// leading marker names only the container; the kind of content follows at offset 8.
std::optional<std::string> sniff_binary_type(std::span<const std::uint8_t> bytes) {
    for (const auto& sig : kSignatures)
        if (starts_with(bytes, sig.offset, sig.bytes)) return std::string(sig.mime);
    if (starts_with(bytes, 0, "RIFF") && bytes.size() >= 12) {
        if (starts_with(bytes, 8, "WEBP")) return "image/webp";
        if (starts_with(bytes, 8, "WAVE")) return "audio/x-wav";
        if (starts_with(bytes, 8, "AVI ")) return "video/x-msvideo";
    }
    if (starts_with(bytes, 4, "ftyp") && bytes.size() >= 12) {
        // The view covers bytes 8 to 11 without a check of its own, so it relies on the 12-byte
        // test above. A brand not listed below, such as "isom", counts as MP4.
        const std::string_view brand(reinterpret_cast<const char*>(bytes.data() + 8), 4);
        if (brand == "avif" || brand == "avis") return "image/avif";
        if (brand == "heic" || brand == "heix" || brand == "mif1") return "image/heif";
        if (brand == "M4A ") return "audio/m4a";
        if (brand == "qt  ") return "video/quicktime";
        return "video/mp4";
    }
    return std::nullopt;
}

// A name ending in .svg settles the type before the bytes are looked at. Otherwise content beats
// the extension: PNG bytes requested as "a.txt" give image/png. The extension table decides only
// when no signature matches.
std::string page_mime_type(std::string_view request_path, std::span<const std::uint8_t> bytes) {
    if (request_path.ends_with(".svg")) return "image/svg+xml";
    if (auto sniffed = sniff_binary_type(bytes); sniffed && *sniffed != "text/plain") return *sniffed;
    const auto dot = request_path.rfind('.');
    // The last dot of the whole path counts, even one in a folder name: "v1.2/about" yields
    // "2/about", which matches no entry and falls back to text/html.
    const std::string_view ext = dot == std::string_view::npos ? std::string_view{} : request_path.substr(dot + 1);
    for (const auto& [name, mime] : kTypesByExtension)
        if (ext == name) return mime;
    return "text/html";
}

std::optional<PageAnswer> answer_page_request(const EmbeddedPageFiles& table, std::string_view request_path) {
    std::string_view raw = request_path;
    // Drops one trailing slash here and one leading slash after decoding: "/settings/" becomes
    // "settings", and "/" ends up as "index.html".
    if (raw.ends_with('/')) raw.remove_suffix(1);
    std::string path = percent_decode_path(raw);
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);
    // For "settings" this tries "settings", "settings.html", "settings/index.html" and then
    // "index.html". An unknown path therefore gets the start page, and the result is empty only if
    // the table lacks that too.
    const std::array<std::string, 4> candidates = {path, path + ".html", path + "/index.html", "index.html"};
    for (const auto& candidate : candidates) {
        const std::string key = "/" + candidate;
        auto bytes = get_page_file(table, key);
        if (!bytes) continue;
        PageAnswer answer;
        answer.file_path = key;
        if (key.ends_with(".html")) {
            // The text is a separate string, so the buffer it was made from can be overwritten on
            // the next line.
            const std::string text = text_from_bytes({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
            bytes->assign(text.begin(), text.end());
        }
        // Uses the requested path, not the key found: "settings" served from "settings.html" has
        // no extension and reaches the text/html default. This must precede the move of the bytes
        // below.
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
    // Exactly 16 lower-case hex digits pass, so a key can hold no slash, dot or percent escape.
    // "/clip-image/0123456789abcdef" gives "0123456789abcdef"; upper-case digits or a trailing
    // query give nothing.
    if (key.size() != 16) return std::nullopt;
    for (char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return std::string(key);
}

}  // namespace tov
