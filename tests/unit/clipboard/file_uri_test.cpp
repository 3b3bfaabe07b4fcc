#include <gtest/gtest.h>

#include <unistd.h>

#include "platform/clipboard/file_uri.h"

namespace tov::platform {
namespace {

TEST(FileUri, DecodesLocalFileUrisOnly) {
    struct Case {
        const char* uri;
        std::optional<std::string> path;
    } cases[] = {
        {"file:///home/u/a%20b.txt", "/home/u/a b.txt"},
        {"file://localhost/tmp/x", "/tmp/x"},
        {"FILE:///tmp/%C3%BC", "/tmp/ü"},
        {"file://elsewhere.example/tmp/x", std::nullopt},
        {"http://example.com/x", std::nullopt},
        {"file:///tmp/%FF", std::nullopt},  // not UTF-8
        {"file:///tmp/%00x", std::nullopt},
        {"file:///tmp/%4", std::nullopt},
        {"file:relative", std::nullopt},
        {"file:/tmp/x", std::nullopt},
        {"file://", std::nullopt},
        {"file://localhost/", "/"},
        {"file:///", "/"},
        {"file:///tmp/%C3%BC%E2%82%AC%F0%9F%93%8E", "/tmp/ü€📎"},
        {"file:///tmp/\xc3\xbc", "/tmp/ü"},  // unescaped UTF-8 as some programs write it
        {"file:///tmp/%c3%bc", "/tmp/ü"},
        {"file:///tmp/%zz", std::nullopt},
        {"file:///tmp/%", std::nullopt},
        {"file:///tmp/a%2Fb", std::nullopt},  // an escaped "/" would join two names
        {"file:///tmp/a#b", std::nullopt},    // a fragment names no file
        {"file:///tmp/a?b", "/tmp/a?b"},      // "?" is part of a file's name
    };
    for (auto& c : cases) EXPECT_EQ(file_uri_to_path(c.uri), c.path) << c.uri;
    // A NUL inside the text ends no URI early.
    using namespace std::string_literals;
    EXPECT_EQ(file_uri_to_path("file:///tmp/a\0b"s), std::nullopt);
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(file_uri_to_path(std::string("file://") + host + "/tmp/x"), "/tmp/x");
}

TEST(FileUri, PathsNamingNoFileAreLeftOutOfTheLists) {
    using namespace std::string_literals;
    // A relative path (say from an MCP client's text) has no file:// URI.
    const std::vector<std::string> paths{"relative/x", "/a", "/b\0c"s, ""};
    EXPECT_EQ(path_to_file_uri("relative/x"), "");
    EXPECT_EQ(make_uri_list(paths), "file:///a\r\n");
    EXPECT_EQ(make_gnome_copied_files(paths), "copy\nfile:///a");
    // Names with characters that may stay unescaped come back whole.
    const std::vector<std::string> marks{"/tmp/x!$&'()*+,;=@~:y", "/tmp/[a] {b} |c| \\d^`<e>\"f\"", "/"};
    EXPECT_EQ(parse_uri_list(make_uri_list(marks)), marks);
}

TEST(FileUri, ListsRoundTrip) {
    std::vector<std::string> paths{"/tmp/a b/ü.txt", "/tmp/100%#?.txt", "/x"};
    EXPECT_EQ(parse_uri_list(make_uri_list(paths)), paths);
    EXPECT_EQ(parse_gnome_copied_files(make_gnome_copied_files(paths)), paths);
    EXPECT_EQ(make_uri_list({"/a b"}), "file:///a%20b\r\n");
    EXPECT_EQ(parse_uri_list("# comment\r\nhttp://x/y\r\nfile:///ok\r\n\r\n"), std::vector<std::string>{"/ok"});
    EXPECT_EQ(parse_gnome_copied_files("cut\nfile:///a\nfile:///b"), (std::vector<std::string>{"/a", "/b"}));
    // Lists that end in a NUL, as C strings (libfm), end there.
    using namespace std::string_literals;
    EXPECT_EQ(parse_uri_list("file:///a\0"s), std::vector<std::string>{"/a"});
    EXPECT_EQ(parse_uri_list("file:///a\r\nfile:///b\r\nfile:///c\0"s), (std::vector<std::string>{"/a", "/b", "/c"}));
    EXPECT_EQ(parse_gnome_copied_files("copy\nfile:///a\nfile:///b\0"s), (std::vector<std::string>{"/a", "/b"}));
}

TEST(FileUri, PathsHoldingALineBreakAreLeftOut) {
    // A history entry keeps one path a line: such a name would split into other paths.
    const std::string hostile = "file:///tmp/a%0A%5BFiles%5D%0A/etc/passwd";
    struct Case {
        const char* name;
        std::vector<std::string> (*parse)(std::string_view, std::size_t*);
        std::string list;
    } cases[] = {
        {"uri list", parse_uri_list, hostile + "\r\nfile:///tmp/b\r\nfile:///tmp/c%0Dd\r\n"},
        {"copied files", parse_gnome_copied_files, "copy\n" + hostile + "\nfile:///tmp/b\nfile:///tmp/c%0Dd"},
    };
    for (auto& c : cases) {
        std::size_t left_out = 0;
        EXPECT_EQ(c.parse(c.list, &left_out), std::vector<std::string>{"/tmp/b"}) << c.name;
        EXPECT_EQ(left_out, 2u) << c.name;
        EXPECT_EQ(c.parse(c.list, nullptr), std::vector<std::string>{"/tmp/b"}) << c.name;
    }
}

}  // namespace
}  // namespace tov::platform
