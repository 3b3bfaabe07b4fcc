/*
 * Checks the two steps of reading an HTTP request from a byte buffer: read_http_head parses the
 * request line and fields, then read_http_body uses that head to find the body by length or by
 * chunks. Both answer with a status that keeps "needs more bytes" apart from "malformed" and "too
 * large". The head's size and the body's consumed count tell where each part ends in the buffer.
 */
#include <gtest/gtest.h>

#include "mcp/http_request_reader.h"

using namespace tov;

TEST(HttpHead, Table) {
    struct Case {
        const char* name;
        std::string bytes;
        ReadStatus status;
    };
    // Incomplete is kept for input that could still become valid; a broken line is bad at once.
    // Empty lines before the request line are skipped. The control character row splits its
    // literal because b is a hex digit and would otherwise be read as part of the escape.
    const Case cases[] = {
        {"plain", "POST / HTTP/1.1\r\nHost: x\r\n\r\n", ReadStatus::complete},
        {"unknown method", "BREW /pot HTTP/1.1\r\n\r\n", ReadStatus::complete},
        {"HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", ReadStatus::complete},
        {"empty lines before", "\r\n\r\nPOST / HTTP/1.1\r\n\r\n", ReadStatus::complete},
        {"not finished", "POST / HTTP/1.1\r\nHost: x\r\n", ReadStatus::incomplete},
        {"nothing yet", "", ReadStatus::incomplete},
        {"other version", "POST / HTTP/2.0\r\n\r\n", ReadStatus::bad},
        {"no target", "POST  HTTP/1.1\r\n\r\n", ReadStatus::bad},
        {"method with a slash", "PO/ST / HTTP/1.1\r\n\r\n", ReadStatus::bad},
        {"field without colon", "POST / HTTP/1.1\r\nHost x\r\n\r\n", ReadStatus::bad},
        {"space before colon", "POST / HTTP/1.1\r\nHost : x\r\n\r\n", ReadStatus::bad},
        {"folded line", "POST / HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n", ReadStatus::bad},
        {"control character", "POST / HTTP/1.1\r\nX-A: a\x01" "b\r\n\r\n", ReadStatus::bad},
        {"length and chunks", "POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", ReadStatus::bad},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n", ReadStatus::bad},
        {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 3x\r\n\r\n", ReadStatus::bad},
        {"other coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", ReadStatus::bad},
        {"head too large", "POST / HTTP/1.1\r\nX-A: " + std::string(kMaxHeadBytes, 'a'), ReadStatus::too_large},
    };
    for (const Case& c : cases) {
        // A fresh head for each row, so that no field is left over from the row before.
        HttpHead head;
        EXPECT_EQ(read_http_head(c.bytes, head), c.status) << c.name;
    }
}

TEST(HttpHead, FieldsAsReceived) {
    HttpHead head;
    std::string bytes = "POST /p?q HTTP/1.1\r\nOrigin:\r\nX-Spaces: \t a b \t\r\nConnection: keep-alive, Close\r\n"
                        "Expect: 100-Continue\r\nContent-Length: 5\r\n\r\nhello";
    ASSERT_EQ(read_http_head(bytes, head), ReadStatus::complete);
    EXPECT_EQ(head.method, "POST");
    EXPECT_EQ(head.target, "/p?q");
    ASSERT_EQ(head.headers.size(), 5u);
    // An empty value is kept as a field of its own.
    EXPECT_EQ(head.headers[0], (std::pair<std::string, std::string>{"Origin", ""}));
    EXPECT_EQ(head.headers[1].second, "a b");
    // The field holds a list, "keep-alive, Close": one matching item is enough, and letter case
    // does not matter. The same goes for the case of "100-Continue".
    EXPECT_TRUE(head.wants_close);
    EXPECT_TRUE(head.expect_continue);
    EXPECT_EQ(head.content_length, 5u);
    // The size covers the head with its closing blank line, so the 5 bytes of "hello" are left out
    // and the body starts at this offset.
    EXPECT_EQ(head.size, bytes.size() - 5);
}

TEST(HttpBody, Table) {
    struct Case {
        const char* name;
        std::string head;
        std::string bytes;
        ReadStatus status;
        std::string body;
        std::size_t consumed;
    };
    const std::string length5 = "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n";
    const std::string chunked = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Consumed counts framing as well as data: in the first chunked row 3 + 5 + 7 + 4 + 3 + 2 =
    // 24, which leaves "next" unread. The limit is 10 body bytes, and the declared size alone
    // decides: chunk size b is 11 and is refused before any data arrives.
    const Case cases[] = {
        {"by length", length5, "helloPOST", ReadStatus::complete, "hello", 5},
        {"short of its length", length5, "hell", ReadStatus::incomplete, "", 0},
        {"chunks", chunked, "3\r\nhel\r\n2;x=1\r\nlo\r\n0\r\n\r\nnext", ReadStatus::complete, "hello", 24},
        {"chunks and trailers", chunked, "5\r\nhello\r\n0\r\nX-T: 1\r\n\r\n", ReadStatus::complete, "hello", 23},
        {"chunks not finished", chunked, "5\r\nhello\r\n0\r\n", ReadStatus::incomplete, "", 0},
        {"chunk longer than it says", chunked, "2\r\nhello\r\n0\r\n\r\n", ReadStatus::bad, "", 0},
        {"size not hex", chunked, "zz\r\nhello\r\n", ReadStatus::bad, "", 0},
        {"chunks beyond the limit", chunked, "b\r\n", ReadStatus::too_large, "", 0},
        {"length beyond the limit", "POST / HTTP/1.1\r\nContent-Length: 11\r\n\r\n", "", ReadStatus::too_large, "", 0},
        {"length beyond counting", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", "",
         ReadStatus::too_large, "", 0},
    };
    for (const Case& c : cases) {
        HttpHead head;
        // Each head must be accepted by itself, even the one whose length has too many digits to
        // count; that one is refused only by the body step, as too large.
        ASSERT_EQ(read_http_head(c.head, head), ReadStatus::complete) << c.name;
        std::string body;
        std::size_t consumed = 0;
        EXPECT_EQ(read_http_body(c.bytes, head, 10, body, consumed), c.status) << c.name;
        // Body and consumed are defined here only for a complete read, so those columns are not
        // compared in the other rows.
        if (c.status != ReadStatus::complete) continue;
        EXPECT_EQ(body, c.body) << c.name;
        EXPECT_EQ(consumed, c.consumed) << c.name;
    }
}
