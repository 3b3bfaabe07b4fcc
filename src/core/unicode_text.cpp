/*
 * Works on UTF-8 text by character instead of by byte. Counting and cutting look only at lead
 * bytes and assume valid input; validation and lower-casing beyond ASCII use ICU.
 */
#include "core/unicode_text.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>

namespace tov {

std::string unicode_lower(std::string_view utf8) {
    // Plain ASCII needs no trip through ICU.
    bool ascii = true;
    for (char ch : utf8)
        if (static_cast<unsigned char>(ch) >= 0x80) { ascii = false; break; }
    if (ascii) {
        std::string out(utf8);
        for (char& ch : out)
            if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return out;
    }
    std::string out;
    out.reserve(utf8.size() + 8);
    icu::StringByteSink<std::string> sink(&out);
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())), sink,
                              nullptr, status);
    // On an ICU failure the text comes back with its case unchanged, and the caller is not told.
    if (U_FAILURE(status)) return std::string(utf8);
    return out;
}

std::size_t count_chars(std::string_view utf8) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx, so counting the others counts characters: "é" is
    // two bytes but one character.
    for (char ch : utf8)
        if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++n;
    return n;
}

std::string first_chars(std::string_view utf8, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
            // The cut falls where character n+1 begins, never inside one: for "aéb" and n = 2 it
            // is at byte 3, giving "aé".
            if (seen == n) return std::string(utf8.substr(0, i));
            ++seen;
        }
    }
    return std::string(utf8);
}

bool is_valid_utf8(std::string_view bytes) {
    int32_t i = 0;
    const int32_t len = static_cast<int32_t>(bytes.size());
    const auto* s = reinterpret_cast<const uint8_t*>(bytes.data());
    while (i < len) {
        UChar32 c;
        U8_NEXT(s, i, len, c);
        if (c < 0) return false;
    }
    return true;
}

}  // namespace tov
