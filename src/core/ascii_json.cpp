#include "core/ascii_json.h"

#include <cstdint>
#include <cstring>

namespace tov {
namespace {

// The index of the first byte from 0x80 on at or after `from`; the size when none.
std::size_t next_high_byte(const std::string& s, std::size_t from) {
    std::size_t i = from;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (w & 0x8080808080808080ull) break;
    }
    while (i < s.size() && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    return i;
}

// Decodes the UTF-8 sequence at s[i]: its code point and length; U+FFFD and 1 when it is
// not a valid one (overlong forms, surrogates and values past U+10FFFF included).
std::pair<std::uint32_t, std::size_t> decode_at(const std::string& s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char lead = byte(i);
    std::size_t n = 0;
    std::uint32_t cp = 0, least = 0;
    if (lead >= 0xc2 && lead <= 0xdf) n = 2, cp = lead & 0x1f, least = 0x80;
    else if (lead >= 0xe0 && lead <= 0xef) n = 3, cp = lead & 0x0f, least = 0x800;
    else if (lead >= 0xf0 && lead <= 0xf4) n = 4, cp = lead & 0x07, least = 0x10000;
    else return {0xfffd, 1};
    if (i + n > s.size()) return {0xfffd, 1};
    for (std::size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xc0) != 0x80) return {0xfffd, 1};
        cp = (cp << 6) | (byte(i + k) & 0x3f);
    }
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return {0xfffd, 1};
    return {cp, n};
}

void append_escape(std::string& out, std::uint32_t unit) {
    static const char hex[] = "0123456789abcdef";
    const char escape[6] = {'\\', 'u', hex[(unit >> 12) & 15], hex[(unit >> 8) & 15], hex[(unit >> 4) & 15], hex[unit & 15]};
    out.append(escape, 6);
}

}  // namespace

void make_ascii_json(std::string& text, std::vector<std::size_t>* ends) {
    std::size_t at = next_high_byte(text, 0);
    if (at == text.size()) return;  // the common case: nothing to do, nothing copied
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t copied = 0;  // text before this is in out
    std::size_t next_end = 0;
    // Each end before the byte about to be replaced moves by what was added so far.
    const auto move_ends_before = [&](std::size_t limit) {
        if (!ends) return;
        const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(out.size()) - static_cast<std::ptrdiff_t>(copied);
        for (; next_end < ends->size() && (*ends)[next_end] <= limit; ++next_end)
            (*ends)[next_end] = static_cast<std::size_t>(static_cast<std::ptrdiff_t>((*ends)[next_end]) + shift);
    };
    while (at < text.size()) {
        move_ends_before(at);
        out.append(text, copied, at - copied);
        auto [cp, length] = decode_at(text, at);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            append_escape(out, 0xd800 + (cp >> 10));
            append_escape(out, 0xdc00 + (cp & 0x3ff));
        } else {
            append_escape(out, cp);
        }
        copied = at + length;
        at = next_high_byte(text, copied);
    }
    move_ends_before(text.size());
    out.append(text, copied, std::string::npos);
    text = std::move(out);
}

}  // namespace tov
