/*
 * Parses one request from a byte buffer in two stages that keep no state between calls, so a
 * caller whose read was incomplete calls again with the longer buffer. read_http_head splits the
 * request line and fields, then read_framing turns selected fields into the flags and length in
 * HttpHead. read_http_body relies on those to pick between a counted body and walk_chunks, and
 * must be given the bytes that start head.size into the buffer. Malformed input yields bad, while
 * input over a size bound mostly yields too_large.
 */
#include "mcp/http_request_reader.h"

#include <limits>

namespace tov {
namespace {

// Bounds each chunk size line and each trailer line separately, not their sum.
constexpr std::size_t kMaxChunkLine = 4096;

bool is_tchar(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
        case '^': case '_': case '`': case '|': case '~': return true;
        default: return false;
    }
}

bool is_token(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!is_tchar(c)) return false;
    return true;
}

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_ows(std::string_view s) {
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}

// Splits at the first two spaces only. A further space ends up in the version, which then matches
// neither accepted string, and a doubled space after the method gives an empty target; both are
// refused.
bool parse_request_line(std::string_view line, HttpHead& head) {
    std::size_t sp1 = line.find(' ');
    if (sp1 == std::string_view::npos) return false;
    std::size_t sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos) return false;
    std::string_view method = line.substr(0, sp1);
    std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string_view version = line.substr(sp2 + 1);
    if (!is_token(method) || target.empty()) return false;
    // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and be
    // refused as control characters.
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
    if (version == "HTTP/1.1") head.http10 = false;
    else if (version == "HTTP/1.0") head.http10 = true;
    else return false;
    head.method = std::string(method);
    head.target = std::string(target);
    return true;
}

// A length too long to count is kept as the largest value: it is refused as too large.
bool parse_length(std::string_view s, std::size_t& out) {
    if (s.empty()) return false;
    std::size_t value = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        std::size_t digit = static_cast<std::size_t>(c - '0');
        // Tested before multiplying, so the product cannot wrap. Once at the maximum, value stays
        // there for the remaining digits, which are still checked to be digits.
        if (value > (std::numeric_limits<std::size_t>::max() - digit) / 10) value = std::numeric_limits<std::size_t>::max();
        else value = value * 10 + digit;
    }
    out = value;
    return true;
}

// Looks for close as a whole list element in any letter case: "keep-alive, Close" matches at its
// second element, "closed" does not match.
bool has_close_token(std::string_view value) {
    std::string lower = ascii_lower(value);
    // rest is a view into lower, so lower has to outlive the loop.
    std::string_view rest = lower;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        if (trim_ows(rest.substr(0, comma)) == "close") return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

// Applies the fields that decide how the body is framed; false for framing that
// cannot be trusted (a length and chunks together, lengths that disagree, other
// transfer codings).
bool read_framing(HttpHead& head) {
    bool has_length = false;
    for (const auto& [name, value] : head.headers) {
        std::string lower = ascii_lower(name);
        if (lower == "content-length") {
            std::size_t length = 0;
            if (!parse_length(value, length)) return false;
            // Repeated lengths are accepted when they parse to the same number, so "5" and "05"
            // agree.
            if (has_length && length != head.content_length) return false;
            head.content_length = length;
            has_length = true;
        } else if (lower == "transfer-encoding") {
            // A second transfer-encoding field is refused even if it says chunked again, as is a
            // list such as "gzip, chunked".
            if (head.chunked || ascii_lower(value) != "chunked") return false;
            head.chunked = true;
        } else if (lower == "expect") {
            head.expect_continue = ascii_lower(value) == "100-continue";
        } else if (lower == "connection") {
            if (has_close_token(value)) head.wants_close = true;
        }
    }
    // Checked after the loop because the two fields can come in either order.
    if (head.chunked && has_length) return false;
    if (head.http10) head.wants_close = true;
    return true;
}

// Drops any extension after the semicolon: "1a;x=y" leaves "1a", which gives 1 * 16 + 10 = 26.
bool parse_hex_size(std::string_view s, std::size_t& out) {
    std::size_t semicolon = s.find(';');
    s = trim_ows(s.substr(0, semicolon));
    // Fifteen hex digits stay below 2^60, so with a 64-bit size_t neither value nor the later size
    // + 2 can overflow. Leading zeros count towards the fifteen.
    if (s.empty() || s.size() > 15) return false;
    std::size_t value = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        value = value * 16 + static_cast<std::size_t>(d);
    }
    out = value;
    return true;
}

// Walks the chunks that have arrived; copies the data only when told to.
ReadStatus walk_chunks(std::string_view bytes, std::size_t limit, std::string* body, std::size_t& consumed) {
    std::size_t pos = 0, total = 0;
    for (;;) {
        std::size_t eol = bytes.find("\r\n", pos);
        if (eol == std::string_view::npos) return bytes.size() - pos > kMaxChunkLine ? ReadStatus::bad : ReadStatus::incomplete;
        if (eol - pos > kMaxChunkLine) return ReadStatus::bad;
        std::size_t size = 0;
        if (!parse_hex_size(bytes.substr(pos, eol - pos), size)) return ReadStatus::bad;
        pos = eol + 2;
        if (size == 0) break;
        // The first test keeps size within limit before it is added to total, which is itself
        // never above limit.
        if (size > limit || total + size > limit) return ReadStatus::too_large;
        // The two extra bytes are the line end after the data; without them the check below would
        // take a chunk still arriving for a malformed one.
        if (bytes.size() - pos < size + 2) return ReadStatus::incomplete;
        if (bytes.substr(pos + size, 2) != "\r\n") return ReadStatus::bad;
        if (body) body->append(bytes.substr(pos, size));
        total += size;
        pos += size + 2;
    }
    // Trailer fields up to the empty line; they are not used.
    for (;;) {
        std::size_t eol = bytes.find("\r\n", pos);
        if (eol == std::string_view::npos) return bytes.size() - pos > kMaxChunkLine ? ReadStatus::bad : ReadStatus::incomplete;
        if (eol - pos > kMaxChunkLine) return ReadStatus::bad;
        bool empty = eol == pos;
        pos = eol + 2;
        if (empty) break;
    }
    consumed = pos;
    return ReadStatus::complete;
}

}  // namespace

// Changes A to Z only, independent of locale; bytes outside ASCII pass through as they are.
std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

ReadStatus read_http_head(std::string_view bytes, HttpHead& head) {
    // Clears what an earlier, incomplete or failed call left, so fields are not collected twice.
    head = HttpHead{};
    // Empty lines before a request are tolerated, as HTTP asks of a server.
    std::size_t start = 0;
    while (bytes.substr(start, 2) == "\r\n") start += 2;
    std::size_t end = bytes.find("\r\n\r\n", start);
    if (end == std::string_view::npos) {
        return bytes.size() > kMaxHeadBytes ? ReadStatus::too_large : ReadStatus::incomplete;
    }
    // end counts from the start of bytes, so skipped empty lines use up part of the limit too.
    if (end + 4 > kMaxHeadBytes) return ReadStatus::too_large;
    std::string_view block = bytes.substr(start, end - start);
    std::size_t eol = block.find("\r\n");
    std::string_view request_line = block.substr(0, eol);
    if (!parse_request_line(request_line, head)) return ReadStatus::bad;
    // Without any fields the block is just the request line, no line end is found, and the loop
    // below is skipped.
    std::size_t pos = eol == std::string_view::npos ? block.size() : eol + 2;
    while (pos < block.size()) {
        std::size_t next = block.find("\r\n", pos);
        std::string_view line = block.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        pos = next == std::string_view::npos ? block.size() : next + 2;
        if (line.empty() || is_ows(line.front())) return ReadStatus::bad;  // folded lines are not accepted
        std::size_t colon = line.find(':');
        // The token test also refuses an empty name and white space before the colon.
        if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) return ReadStatus::bad;
        std::string_view value = trim_ows(line.substr(colon + 1));
        for (char c : value)
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) return ReadStatus::bad;
        head.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    if (!read_framing(head)) return ReadStatus::bad;
    // Includes the skipped empty lines, so the body begins exactly this many bytes into the
    // buffer.
    head.size = end + 4;
    return ReadStatus::complete;
}

ReadStatus read_http_body(std::string_view bytes, const HttpHead& head, std::size_t limit, std::string& body,
                          std::size_t& consumed) {
    body.clear();
    consumed = 0;
    if (head.chunked) {
        // Framing costs a few bytes a chunk; far more than that is not a real client.
        if (bytes.size() > 2 * limit + kMaxHeadBytes) return ReadStatus::too_large;
        std::size_t end = 0;
        // The first pass only validates and measures, so body stays empty unless the whole chunked
        // body has arrived. The second pass sees the same bytes and therefore ends the same way,
        // which is why its status is not looked at.
        ReadStatus status = walk_chunks(bytes, limit, nullptr, end);
        if (status != ReadStatus::complete) return status;
        // end also counts the framing, so it is more than the data needs and the appends do not
        // reallocate.
        body.reserve(end);
        walk_chunks(bytes, limit, &body, consumed);
        return ReadStatus::complete;
    }
    // Comes before the arrival check, so an oversized declared length is refused at once instead
    // of after waiting for its bytes.
    if (head.content_length > limit) return ReadStatus::too_large;
    if (bytes.size() < head.content_length) return ReadStatus::incomplete;
    body.assign(bytes.substr(0, head.content_length));
    consumed = head.content_length;
    return ReadStatus::complete;
}

}  // namespace tov
