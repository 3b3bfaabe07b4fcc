/*
 * Tests how a request from the page turns into a file and a content type. answer_page_request is
 * run over the fixture table for the path rules, and over the shipped table to see that each file
 * is served under its own path with the type of its kind. The parts it can be split into,
 * page_mime_type and percent_decode_path, are tested alone with byte-level cases. clip_image_key,
 * which reads the key out of a clip image's path, is checked for one good path and a row of near
 * misses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "context/generated_pages.h"
#include "shell/page_address.h"

namespace tov {
EmbeddedPageFiles fixture_page_files();
}

namespace {

using tov::answer_page_request;
using tov::page_mime_type;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

// A path that names no file itself may be answered by the same path with .html added ("/about") or
// by index.html below it ("/docs"). Failing that, /index.html is served as the page shell, so an
// answer is expected in each of these cases.
TEST(PageAddress, RequestPathsMapToFilesAndTypes) {
    struct Case {
        const char* request;
        const char* file;
        const char* mime;
    };
    // Percent-encoding is undone before the lookup, in either letter case: %5F and %5f are both
    // "_", and an encoded slash (%2F) separates directories like a plain one.
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/index.html", "/index.html", "text/html"},
        {"/settings", "/index.html", "text/html"},
        {"/settings/", "/index.html", "text/html"},
        {"/_app/version.json", "/_app/version.json", "application/json"},
        {"/%5Fapp/version.json", "/_app/version.json", "application/json"},
        {"/%5fapp%2Fversion.json", "/_app/version.json", "application/json"},
        {"/_app/immutable/entry/start.js", "/_app/immutable/entry/start.js", "text/javascript"},
        {"/favicon.png", "/favicon.png", "image/png"},
        {"/logo.svg", "/logo.svg", "image/svg+xml"},
        {"/about", "/about.html", "text/html"},
        {"/docs", "/docs/index.html", "text/html"},
        {"/docs/", "/docs/index.html", "text/html"},
        // Unknown paths get the page shell; the type still follows the requested path.
        {"/no/such/page", "/index.html", "text/html"},
        {"/missing.css", "/index.html", "text/css"},
        // Lookups match letter case exactly.
        {"/INDEX.HTML", "/index.html", "text/html"},
        {"/_APP/version.json", "/index.html", "application/json"},
        // Only one trailing slash is taken off.
        {"/about//", "/index.html", "text/html"},
        // Broken percent-encoding and invalid UTF-8 name no file.
        {"/%zz", "/index.html", "text/html"},
        {"/%FF%FE", "/index.html", "text/html"},
    };
    const auto table = tov::fixture_page_files();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        auto answer = answer_page_request(table, c.request);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->file_path, c.file);
        EXPECT_EQ(answer->mime_type, c.mime);
        // Decodes the expected file by its table path, so an answer that names the right file but
        // carries other bytes still fails.
        auto direct = tov::get_page_file(table, c.file);
        ASSERT_TRUE(direct.has_value());
        EXPECT_EQ(answer->bytes, *direct);
    }
}

// The engine loads modules and fonts only with these types: every file the pages ship
// is served with the one its kind has.
TEST(PageAddress, EveryShippedPageFileGetsTheTypeOfItsKind) {
    // The order of the pairs does not matter, since no suffix here is the ending of another: a
    // name ending in .json does not end in .js.
    const std::pair<std::string_view, std::string_view> kinds[] = {
        {".html", "text/html"},        {".js", "text/javascript"}, {".css", "text/css"},
        {".json", "application/json"}, {".png", "image/png"},      {".svg", "image/svg+xml"},
        {".woff2", "application/font-woff"},
    };
    const auto table = tov::generated_page_files();
    ASSERT_FALSE(table.files.empty());
    for (const auto& file : table.files) {
        SCOPED_TRACE(std::string(file.path));
        const auto kind = std::find_if(std::begin(kinds), std::end(kinds),
                                       [&](const auto& k) { return file.path.ends_with(k.first); });
        // Has to stop the test here, because kind is dereferenced below and must not be the end of
        // the array.
        ASSERT_NE(kind, std::end(kinds)) << "a new kind of page file: add its type here";
        auto answer = answer_page_request(table, file.path);
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->file_path, file.path);
        EXPECT_EQ(answer->mime_type, kind->second);
    }
    for (const char* path : {"/", "/settings", "/settings/"})
        EXPECT_EQ(answer_page_request(table, path)->mime_type, "text/html") << path;
}

// A default-made table has no files and so no page shell to fall back on. The answer is then
// absent altogether, not a page with empty bytes.
TEST(PageAddress, TableWithoutPageShellAnswersNothingForUnknownPaths) {
    const tov::EmbeddedPageFiles empty;
    EXPECT_FALSE(answer_page_request(empty, "/").has_value());
    EXPECT_FALSE(answer_page_request(empty, "/settings").has_value());
}

// Both name and content count. A known signature beats most names, so PNG bytes in a.txt are
// image/png, but .svg keeps its type even over PNG bytes. The name .png decides nothing by itself:
// without a signature it ends as text/html, like a name with no extension.
TEST(PageAddress, MimeTypeRule) {
    // The length is given because the data has zero bytes in it: built from the plain literal, the
    // string would stop after the first 8 of the 16 bytes.
    const std::string png_bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const std::string ico_bytes("\0\0\1\0\1\0", 6);
    struct Case {
        const char* path;
        std::string bytes;
        const char* mime;
    };
    const Case cases[] = {
        {"a.css", "body{}", "text/css"},
        {"a.less", "x", "text/css"},
        {"a.sass", "x", "text/css"},
        {"a.styl", "x", "text/css"},
        {"a.csv", "a,b", "text/csv"},
        {"a.html", "<p>", "text/html"},
        {"a.ico", "x", "image/vnd.microsoft.icon"},
        {"a.ico", ico_bytes, "image/vnd.microsoft.icon"},
        {"a.js", "let a", "text/javascript"},
        {"a.mjs", "let a", "text/javascript"},
        {"a.json", "{}", "application/json"},
        {"a.jsonld", "{}", "application/ld+json"},
        {"a.mp4", "x", "video/mp4"},
        {"a.bin", "x", "application/octet-stream"},
        {"a.rtf", "x", "application/rtf"},
        {"a.svg", png_bytes, "image/svg+xml"},
        {"a.txt", "hello", "text/plain"},
        {"a.png", "not a picture", "text/html"},
        {"no-dot", "x", "text/html"},
        {"dir.v2/file", "x", "text/html"},
        // A recognised signature wins over the name.
        {"favicon.png", png_bytes, "image/png"},
        {"a.txt", png_bytes, "image/png"},
        {"a.bin", "GIF89a....", "image/gif"},
        {"a.bin", "\xff\xd8\xff\xe0", "image/jpeg"},
        {"a.bin", "wOF2xxxx", "application/font-woff"},
        {"a.bin", std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "image/webp"},
        {"a.json", "%PDF-1.7", "application/pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.bytes);
        const auto bytes = bytes_of(c.bytes);
        EXPECT_EQ(page_mime_type(c.path, bytes), c.mime);
    }
}

// Decoding never fails. A % without two hex digits after it stays as written, while decoded bytes
// that are not valid UTF-8 are replaced by U+FFFD, the bytes EF BF BD.
TEST(PageAddress, PercentDecodingReadsUtf8Lossily) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A replacement takes up only the bad bytes: in "/%C3x" the lone lead byte is replaced and the
    // x stays. The three bytes of the surrogate ED A0 80 become three replacement characters, not
    // one.
    const Case cases[] = {
        {"/plain", "/plain"},
        {"/a%20b", "/a b"},
        {"/%C3%A9t%C3%A9", "/\xc3\xa9t\xc3\xa9"},
        {"/%E2%80%94", "/\xe2\x80\x94"},
        {"/%", "/%"},
        {"/%4", "/%4"},
        {"/%G0", "/%G0"},
        {"/%FF", "/\xef\xbf\xbd"},
        {"/%C3", "/\xef\xbf\xbd"},
        {"/%C3x", "/\xef\xbf\xbdx"},
        {"/%ED%A0%80", "/\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is not UTF-8
        {"/%C0%AF", "/\xef\xbf\xbd\xef\xbf\xbd"},                 // nor is an overlong "/"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(tov::percent_decode_path(c.in), c.out);
    }
}

// A key is exactly 16 lowercase hex digits directly after "/clip-image/", with nothing behind it.
TEST(PageAddress, ClipImageKeys) {
    EXPECT_EQ(tov::clip_image_key("/clip-image/0123456789abcdef"), "0123456789abcdef");
    // Near misses: 15 digits, 17 digits, capitals, a letter past f, a trailing slash, a missing
    // slash and another prefix. Each has to give no key at all, not a shortened or corrected one.
    for (const char* bad : {"/clip-image/", "/clip-image/0123456789abcde", "/clip-image/0123456789abcdef0",
                            "/clip-image/0123456789ABCDEF", "/clip-image/0123456789abcdeg",
                            "/clip-image/../../etc/passw", "/clip-image/0123456789abcdef/", "/clip-image0123456789abcdef",
                            "/other/0123456789abcdef", "/clip-image/%30123456789abcde"})
        EXPECT_FALSE(tov::clip_image_key(bad).has_value()) << bad;
}

}  // namespace
