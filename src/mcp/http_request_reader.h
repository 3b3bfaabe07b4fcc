// Reading HTTP/1.1 requests out of the bytes received on one connection: the request
// line and header block first, then the body by its declared length or its chunks.
// Nothing here blocks; each call looks at what has arrived so far.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tov {

inline constexpr std::size_t kMaxHeadBytes = 64 * 1024;

enum class ReadStatus { incomplete, complete, bad, too_large };

struct HttpHead {
    std::string method;
    std::string target;
    bool http10 = false;
    // Every field as received, empty values included; white space around a value is
    // not part of it.
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t size = 0;  // bytes of the request line and header block
    bool chunked = false;
    std::size_t content_length = 0;
    bool expect_continue = false;
    bool wants_close = false;
};

// The head at the start of the bytes; bad for anything that is not a well-formed
// HTTP/1.x request head, too_large beyond kMaxHeadBytes.
ReadStatus read_http_head(std::string_view bytes, HttpHead& head);

// The body following the head (bytes start right after it); consumed is how many
// bytes it took, so the next request starts there. too_large when it goes beyond limit.
ReadStatus read_http_body(std::string_view bytes, const HttpHead& head, std::size_t limit, std::string& body,
                          std::size_t& consumed);

std::string ascii_lower(std::string_view s);

}  // namespace tov
