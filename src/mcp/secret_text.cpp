/*
 * Decides whether a text looks like a credential by its opening or by its shape. looks_like_secret
 * first trims Unicode white space from both ends, decoding UTF-8 by hand, then tries the known
 * prefixes, the PEM opening and last the long token test. The work is done on views into the
 * caller's text, so nothing is copied and a trimmed result lives only as long as that text.
 */
#include "mcp/secret_text.h"

#include <array>

namespace tov {
namespace {

// Published prefixes of API keys and access tokens.
constexpr std::array<std::string_view, 10> kCredentialPrefixes{
    "sk-", "ghp_", "github_pat_", "gho_", "xoxb-", "xoxp-", "xoxa-", "xoxr-", "AKIA", "AIza",
};
constexpr std::string_view kPemOpening = "-----BEGIN";

// Takes a decoded code point, not a byte: 0x85 and 0xA0 occur in UTF-8 as continuation bytes of
// many other characters.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// Decodes the character at i (valid UTF-8 assumed; a stray byte reads as itself).
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
    // Reading past the end gives 0, so an empty rest is harmless to look at.
    auto b = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
    unsigned c0 = b(0);
    if (c0 < 0x80) { len = 1; return c0; }
    // The bytes C2 A0 give (2 << 6) | 0x20 = 0xA0, the no-break space.
    if ((c0 & 0xE0) == 0xC0 && i + 1 < s.size()) { len = 2; return ((c0 & 0x1F) << 6) | (b(1) & 0x3F); }
    if ((c0 & 0xF0) == 0xE0 && i + 2 < s.size()) {
        len = 3;
        return ((c0 & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    }
    if ((c0 & 0xF8) == 0xF0 && i + 3 < s.size()) {
        len = 4;
        return ((c0 & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
    len = 1;
    return c0;
}

// Start of the character that ends at byte end (exclusive).
std::size_t previous_start(std::string_view s, std::size_t end) {
    // Steps back over continuation bytes, at most to four bytes before end, the longest UTF-8
    // character. end must be above 0.
    std::size_t i = end - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80 && end - i < 4) --i;
    return i;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool is_long_token(std::string_view t) {
    // At least 41 bytes are needed; a text of exactly 40 does not count.
    if (t.size() <= 40) return false;
    bool letter = false, digit = false;
    for (char c : t) {
        if (is_ascii_letter(c)) letter = true;
        else if (is_ascii_digit(c)) digit = true;
        else if (c != '+' && c != '-' && c != '/' && c != '=' && c != '_') return false;  // white space too
    }
    // A long word of letters alone, or a long number, is not taken for a token.
    return letter && digit;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 1;
        if (!is_white_space(decode_at(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = previous_start(text, end);
        std::size_t len = 1;
        char32_t c = decode_at(text, start, len);
        // The decoded character must end exactly at end; otherwise the bytes are malformed and
        // trimming stops there.
        if (start + len != end || !is_white_space(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

bool looks_like_secret(std::string_view text) {
    std::string_view t = trim_unicode_white_space(text);
    // The shortest prefix, "sk-", has three bytes, so nothing shorter can match.
    if (t.size() < 3) return false;
    for (std::string_view prefix : kCredentialPrefixes)
        if (t.starts_with(prefix)) return true;
    if (t.size() >= kPemOpening.size() && t.starts_with(kPemOpening)) return true;
    return is_long_token(t);
}

}  // namespace tov
