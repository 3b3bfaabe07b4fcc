#include "shell/answer_delta.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string.h>
#include <optional>
#include <vector>

#include "core/json_write.h"

namespace tov {
namespace {

// Shorter common runs go as text: a copy part costs about as much to tell.
constexpr std::size_t kMinCopy = 256;
// The bytes looked for in the base to find where a changed stretch continues.
constexpr std::size_t kAnchor = 64;
constexpr int kMaxDepth = 24;

struct Part {
    bool copy;
    std::size_t begin, end;  // bytes of the base (copy) or of the next text
};

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

std::size_t common_prefix(const char* a, const char* b, std::size_t limit) {
    std::size_t n = 0;
    constexpr std::size_t kBlock = 4096;
    while (n + kBlock <= limit && std::memcmp(a + n, b + n, kBlock) == 0) n += kBlock;
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

std::size_t common_suffix(const char* a_end, const char* b_end, std::size_t limit) {
    std::size_t n = 0;
    constexpr std::size_t kBlock = 4096;
    while (n + kBlock <= limit && std::memcmp(a_end - n - kBlock, b_end - n - kBlock, kBlock) == 0) n += kBlock;
    while (n < limit && a_end[-1 - static_cast<std::ptrdiff_t>(n)] == b_end[-1 - static_cast<std::ptrdiff_t>(n)]) ++n;
    return n;
}

struct Differ {
    std::string_view base, next;
    std::vector<Part> parts;

    void text(std::size_t begin, std::size_t end) {
        if (begin == end) return;
        if (!parts.empty() && !parts.back().copy && parts.back().end == begin) parts.back().end = end;
        else parts.push_back({false, begin, end});
    }
    void copy(std::size_t begin, std::size_t end) {
        if (begin == end) return;
        if (!parts.empty() && parts.back().copy && parts.back().end == begin) parts.back().end = end;
        else parts.push_back({true, begin, end});
    }

    // Where the anchor of next at `at` is found in the base, looked for near `guess` first.
    std::optional<std::size_t> find(std::size_t at, std::size_t guess) const {
        const char* needle = next.data() + at;
        auto search = [&](std::size_t from, std::size_t to) -> std::optional<std::size_t> {
            if (to <= from || to - from < kAnchor) return std::nullopt;
            const void* hit = ::memmem(base.data() + from, to - from, needle, kAnchor);
            if (!hit) return std::nullopt;
            return static_cast<std::size_t>(static_cast<const char*>(hit) - base.data());
        };
        constexpr std::size_t kNear = 1 << 20;
        const std::size_t from = guess > kNear ? guess - kNear : 0;
        const std::size_t to = std::min(base.size(), guess + kNear + kAnchor);
        if (auto hit = search(from, to)) return hit;
        return search(0, base.size());
    }

    // next[begin, end) from the base where runs of it are found there, as text elsewhere.
    void stretch(std::size_t begin, std::size_t end, int depth) {
        if (end - begin < kMinCopy + kAnchor || depth > kMaxDepth) return text(begin, end);
        const std::size_t mid = begin + (end - begin - kAnchor) / 2;
        // Where it would be if the texts only differed by what came before it.
        const auto shifted = static_cast<std::ptrdiff_t>(mid) + static_cast<std::ptrdiff_t>(base.size()) -
                             static_cast<std::ptrdiff_t>(next.size());
        const std::size_t guess = std::min(base.size(), static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, shifted)));
        auto found = find(mid, guess);
        if (!found) return text(begin, end);
        // Widened both ways as far as the texts agree.
        std::size_t b0 = mid, a0 = *found;
        std::size_t back = common_suffix(base.data() + a0, next.data() + b0, std::min(a0, b0 - begin));
        b0 -= back;
        a0 -= back;
        std::size_t b1 = mid + kAnchor, a1 = *found + kAnchor;
        std::size_t ahead = common_prefix(base.data() + a1, next.data() + b1, std::min(base.size() - a1, end - b1));
        b1 += ahead;
        a1 += ahead;
        // Whole characters only: the page counts its text in code units.
        while (b0 < b1 && continuation(static_cast<unsigned char>(next[b0]))) ++b0, ++a0;
        while (b1 > b0 && b1 < next.size() && continuation(static_cast<unsigned char>(next[b1]))) --b1, --a1;
        if (b1 - b0 < kMinCopy) return text(begin, end);
        stretch(begin, b0, depth + 1);
        copy(a0, a1);
        stretch(b1, end, depth + 1);
    }
};

// The UTF-16 length of each byte offset asked for (sorted), and of the whole text;
// nothing when the text is not valid UTF-8.
std::optional<std::vector<std::size_t>> code_units_at(std::string_view s, const std::vector<std::size_t>& offsets) {
    std::vector<std::size_t> out;
    out.reserve(offsets.size() + 1);
    std::size_t units = 0, i = 0, k = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (;;) {
        for (; k < offsets.size() && offsets[k] <= i; ++k) {
            if (offsets[k] < i) return std::nullopt;  // inside a character
            out.push_back(units);
        }
        if (i >= n) break;
        // Runs of ASCII eight bytes at a time, up to the next offset asked for.
        const std::size_t stop = k < offsets.size() ? std::min(offsets[k], n) : n;
        while (i + 8 <= stop) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
            units += 8;
        }
        if (i == stop) continue;
        const unsigned char c = p[i];
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) len = 1, cp = c;
        else if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07;
        else return std::nullopt;
        if (i + len > n) return std::nullopt;
        for (std::size_t j = 1; j < len; ++j) {
            if (!continuation(p[i + j])) return std::nullopt;
            cp = (cp << 6) | (p[i + j] & 0x3F);
        }
        static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        units += len == 4 ? 2 : 1;
        i += len;
    }
    if (k != offsets.size()) return std::nullopt;
    out.push_back(units);
    return out;
}

}  // namespace

std::optional<std::string> answer_delta(std::string_view base, std::string_view next) {
    Differ d{base, next, {}};
    const std::size_t limit = std::min(base.size(), next.size());
    const std::size_t head = common_prefix(base.data(), next.data(), limit);
    std::size_t tail = common_suffix(base.data() + base.size(), next.data() + next.size(), limit - head);
    std::size_t head_end = head, tail_begin = next.size() - tail;
    while (head_end > 0 && head_end < next.size() && continuation(static_cast<unsigned char>(next[head_end]))) --head_end;
    while (tail_begin < next.size() && continuation(static_cast<unsigned char>(next[tail_begin]))) ++tail_begin;
    d.copy(0, head_end);
    d.stretch(head_end, tail_begin, 0);
    d.copy(base.size() - (next.size() - tail_begin), base.size());

    std::size_t text_bytes = 0;
    std::vector<std::size_t> offsets;
    for (const Part& part : d.parts) {
        if (part.copy) {
            offsets.push_back(part.begin);
            offsets.push_back(part.end);
        } else {
            text_bytes += part.end - part.begin;
        }
    }
    // Worth it only when it leaves most of the text behind.
    if (text_bytes > next.size() / 2) return std::nullopt;
    std::vector<std::size_t> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    auto units = code_units_at(base, sorted);
    if (!units) return std::nullopt;
    auto unit_at = [&](std::size_t offset) {
        return (*units)[static_cast<std::size_t>(std::lower_bound(sorted.begin(), sorted.end(), offset) - sorted.begin())];
    };

    std::string out;
    out.reserve(text_bytes + 32 * d.parts.size() + 64);
    out += "{\"base_length\":";
    out += std::to_string(units->back());
    out += ",\"parts\":[";
    bool first = true;
    for (const Part& part : d.parts) {
        if (!first) out.push_back(',');
        first = false;
        if (part.copy) {
            out.push_back('[');
            out += std::to_string(unit_at(part.begin));
            out.push_back(',');
            out += std::to_string(unit_at(part.end));
            out.push_back(']');
        } else {
            append_json_string(out, next.substr(part.begin, part.end - part.begin));
        }
    }
    out += "]}";
    return out;
}

}  // namespace tov
