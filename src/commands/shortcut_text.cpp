#include "commands/shortcut_text.h"

#include <string>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "core/unicode_text.h"

namespace tov {
namespace {

// Byte offset just past the leading white space, or of the start of the trailing one.
std::string_view trim_unicode_space(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<std::int32_t>(s.size());
    std::int32_t begin = 0;
    while (begin < n) {
        std::int32_t next = begin;
        UChar32 c = 0;
        U8_NEXT(p, next, n, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = n;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c = 0;
        U8_PREV(p, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return s.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The physical key code for a key name, or nothing when the name is not a key.
std::optional<std::string> key_code_for(const std::string& name) {
    if (name.size() == 1) {
        char c = name[0];
        if (c >= '0' && c <= '9') return std::string("Digit") + c;
        if (c >= 'a' && c <= 'z') return std::string("Key") + static_cast<char>(c - 'a' + 'A');
        return std::nullopt;
    }
    if (name.size() == 6 && name.starts_with("digit") && name[5] >= '0' && name[5] <= '9')
        return std::string("Digit") + name[5];
    if (name == "tab") return std::string("Tab");
    if (name == "space") return std::string("Space");
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
        std::string digits = name.substr(1);
        if (digits[0] == '0') return std::nullopt;  // "f01" is no key name
        for (char d : digits)
            if (d < '0' || d > '9') return std::nullopt;
        int number = std::stoi(digits);
        if (number >= 1 && number <= 12) return "F" + digits;
    }
    return std::nullopt;
}

// Adds the modifier named by name; false when it names none.
bool add_modifier(const std::string& name, ports::HotKeyCombo& combo) {
    if (name == "alt") combo.alt = true;
    else if (name == "ctrl" || name == "control") combo.control = true;
    else if (name == "shift") combo.shift = true;
    else if (name == "win" || name == "meta" || name == "super") combo.super = true;
    else return false;
    return true;
}

}  // namespace

std::optional<ports::HotKeyCombo> parse_shortcut(std::string_view text) {
    ports::HotKeyCombo combo;
    std::optional<std::string> key;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string_view raw = text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start);
        std::string name = unicode_lower(trim_unicode_space(raw));
        if (!add_modifier(name, combo)) key = key_code_for(name);  // an unknown part clears the key
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!key) return std::nullopt;
    combo.key_code = *key;
    return combo;
}

}  // namespace tov
