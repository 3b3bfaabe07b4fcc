/*
 * Converts clipboard text between Latin-1 and UTF-8, lists the text types to read and cuts text at
 * its first zero byte.
 */
#include "platform/clipboard/clipboard_text.h"

namespace tov::platform {

const std::vector<std::string>& text_types_to_read() {
    static const std::vector<std::string> types{"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"};
    return types;
}

std::string latin1_to_utf8(std::string_view in) {
    std::string out;
    for (char ch : in) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            // Latin-1 values equal the first 256 code points, so two bytes are enough: 0xE9
            // becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::string utf8_to_latin1(std::string_view in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if ((c >> 5) == 6 && i + 1 < in.size()) {
            unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3F);
            // 0xC3 0xA9 gives 0xE9, which fits; 0xC4 0x80 gives 0x100, which does not.
            out.push_back(cp < 0x100 ? static_cast<char>(cp) : '?');
            i += 2;
        } else {
            // Skipping the continuation bytes makes a longer character one question mark: 0xE2
            // 0x82 0xAC gives a single "?".
            out.push_back('?');
            ++i;
            while (i < in.size() && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::string cut_at_nul(std::string s) {
    auto nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

}  // namespace tov::platform
