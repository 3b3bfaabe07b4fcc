/*
 * Copies valid UTF-8 sequences through and replaces malformed ones, so the result is valid
 * whatever bytes come in.
 */
#include "core/text_from_bytes.h"

#include <unicode/utf8.h>

namespace tov {

std::string text_from_bytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    const int32_t len = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < len) {
        const int32_t start = i;
        UChar32 c;
        // Moves i past the sequence read, at least one byte, and sets c negative when it is
        // malformed.
        U8_NEXT(s, i, len, c);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
    }
    return out;
}

std::string path_text(const std::filesystem::path& path) { return text_from_bytes(path.native()); }

}  // namespace tov
