/*
 * Walks one JSON text with a single shared position: each reader peeks at the first byte past
 * white space, consumes one token and answers false as soon as a rule is broken. A false answer
 * may leave the position inside a token, so a caller cannot resume from there. An opened container
 * pushes a flag, which next_item uses to demand commas and drops at the closing bracket. Skipping
 * a value runs the same readers, so skipped text is checked like text that is kept.
 */
#include "core/json_cursor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace tov {

bool names_distinct(std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    // Sorting has made equal names neighbours, so one pass over adjacent pairs finds a repeat.
    return std::adjacent_find(names.begin(), names.end()) == names.end();
}

void JsonCursor::skip_ws() {
    while (pos_ < s_.size()) {
        char c = s_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

bool JsonCursor::begin_document() {
    // The casts matter where char is signed: byte 0xEF would otherwise compare as a negative
    // number and never match. Nothing is consumed here.
    return !(s_.size() >= 3 && static_cast<unsigned char>(s_[0]) == 0xEF &&
             static_cast<unsigned char>(s_[1]) == 0xBB && static_cast<unsigned char>(s_[2]) == 0xBF);
}

bool JsonCursor::at_document_end() {
    skip_ws();
    return pos_ == s_.size();
}

// Judges by the first byte alone, so "txyz" is reported as True and it is read_bool that refuses
// it. The end of the text counts as Bad, which spares callers their own check.
JsonCursor::Kind JsonCursor::peek() {
    skip_ws();
    if (pos_ >= s_.size()) return Kind::Bad;
    switch (s_[pos_]) {
        case '{': return Kind::Object;
        case '[': return Kind::Array;
        case '"': return Kind::String;
        case 't': return Kind::True;
        case 'f': return Kind::False;
        case 'n': return Kind::Null;
        case '-':
        case '0': case '1': case '2': case '3': case '4':
        case '5': case '6': case '7': case '8': case '9': return Kind::Number;
        default: return Kind::Bad;
    }
}

bool JsonCursor::literal(std::string_view word) {
    // substr cuts the word short at the end of the text, so a truncated literal compares unequal.
    // The position moves only on a match.
    if (s_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
}

bool JsonCursor::read_bool(bool& out) {
    Kind k = peek();
    // What follows the word is not looked at: "truex" reads as true and leaves the x to be refused
    // by next_item or at_document_end.
    if (k == Kind::True && literal("true")) { out = true; return true; }
    if (k == Kind::False && literal("false")) { out = false; return true; }
    return false;
}

bool JsonCursor::read_null() { return peek() == Kind::Null && literal("null"); }

bool JsonCursor::parse_hex4(unsigned& out) {
    // Checked once for all four digits, so the loop can index without a test of its own.
    if (pos_ + 4 > s_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
        char c = s_[pos_++];
        out <<= 4;
        if (c >= '0' && c <= '9') out |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') out |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') out |= static_cast<unsigned>(c - 'A' + 10);
        else return false;
    }
    return true;
}

namespace {
// Expects a code point up to U+10FFFF that is no surrogate, which read_string ensures. For example
// U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Length of the valid UTF-8 sequence at p (non-ASCII lead byte), 0 when invalid.
std::size_t utf8_sequence(const unsigned char* p, std::size_t left) {
    unsigned char c = p[0];
    // The length test comes first, so a sequence cut off by the end of the text is invalid rather
    // than read past.
    auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
    // Leads C0 and C1 are left out because they could only start overlong forms; a stray
    // continuation byte falls through to the final 0.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2)) return 0;
        if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
        if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3)) return 0;
        // After F0 a second byte below 0x90 is overlong; after F4 one from 0x90 up would lie
        // beyond U+10FFFF.
        if (c == 0xF0 && p[1] < 0x90) return 0;
        if (c == 0xF4 && p[1] >= 0x90) return 0;
        return 4;
    }
    return 0;
}
}  // namespace

bool JsonCursor::read_string(std::string& out) {
    if (peek() != Kind::String) return false;
    ++pos_;
    out.clear();
    const auto* data = reinterpret_cast<const unsigned char*>(s_.data());
    const std::size_t n = s_.size();
    // Start of the bytes not yet copied to out. Plain stretches are appended in one piece, at an
    // escape or at the closing quote.
    std::size_t run = pos_;
    while (pos_ < n) {
        unsigned char c = data[pos_];
        if (c == '"') {
            out.append(s_.data() + run, pos_ - run);
            ++pos_;
            return true;
        }
        if (c < 0x20) return false;
        if (c < 0x80 && c != '\\') {
            ++pos_;
            continue;
        }
        if (c >= 0x80) {
            std::size_t len = utf8_sequence(data + pos_, n - pos_);
            if (len == 0) return false;
            pos_ += len;
            continue;
        }
        // An escape.
        out.append(s_.data() + run, pos_ - run);
        ++pos_;
        if (pos_ >= n) return false;
        char e = s_[pos_++];
        switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                unsigned cp;
                if (!parse_hex4(cp)) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low;
                    if (!literal("\\u") || !parse_hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    return false;
                }
                append_utf8(out, cp);
                break;
            }
            default: return false;
        }
        // The next run starts behind the escape, whose raw characters must not be copied.
        run = pos_;
    }
    // The text ended before the closing quote.
    return false;
}

bool JsonCursor::read_number_token(std::string_view& token) {
    if (peek() != Kind::Number) return false;
    std::size_t start = pos_;
    auto digit = [&](std::size_t i) { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; };
    if (s_[pos_] == '-') ++pos_;
    if (!digit(pos_)) return false;
    // A leading zero stands alone: "012" yields the token "0", and the digits left over are
    // refused by whatever reads on.
    if (s_[pos_] == '0') {
        ++pos_;
    } else {
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
        ++pos_;
        if (!digit(pos_)) return false;
        while (digit(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
        if (!digit(pos_)) return false;
        while (digit(pos_)) ++pos_;
    }
    token = s_.substr(start, pos_ - start);
    // Only an exponent or a very long token can lie beyond a double's range.
    if (range_ == NumberRange::Finite &&
        (token.find_first_of("eE") != std::string_view::npos || token.size() > 300)) {
        // strtod needs a terminated string, hence the copy. "1e999" becomes infinity and is
        // refused, while a number too small for a double becomes zero or nearly so and passes.
        if (!std::isfinite(std::strtod(std::string(token).c_str(), nullptr))) return false;
    }
    return true;
}

bool JsonCursor::read_u64(std::uint64_t& out) {
    std::string_view t;
    if (!read_number_token(t)) return false;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;  // sign, fraction or exponent
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests v * 10 + d against the limit without overflowing. At v = 1844674407370955161 a
        // digit 5 still fits, giving the largest 64-bit value, and a digit 6 is refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

bool JsonCursor::enter() {
    // With a limit of 512 the 513th nested container is refused. This also bounds the recursion of
    // skip_value and of build_value in json_read.cpp.
    if (depth_ >= max_depth_) return false;
    ++depth_;
    ++pos_;
    // 1 means that no item of this container has been started; next_item sets it to 0.
    first_flags_.push_back(1);
    return true;
}

bool JsonCursor::begin_object() { return peek() == Kind::Object && enter(); }
bool JsonCursor::begin_array() { return peek() == Kind::Array && enter(); }

bool JsonCursor::next_item(char close, bool& done) {
    skip_ws();
    if (pos_ >= s_.size()) return false;
    // Needs an open container: back() on an empty stack is undefined, so begin_object or
    // begin_array must have succeeded before.
    bool first = first_flags_.back() != 0;
    if (s_[pos_] == close) {
        // "{}" is fine, but a comma right before the brace is not.
        if (close == '}' && !first && s_[pos_ - 1] == ',') return false;
        ++pos_;
        // Depth and flag are released together, keeping one flag for each open level.
        --depth_;
        first_flags_.pop_back();
        done = true;
        return true;
    }
    if (!first) {
        // Only the comma is checked here, not that an item follows. In "[1,]" the comma is passed
        // and the element's reader then meets the bracket, which peek calls Bad.
        if (s_[pos_] != ',') return false;
        ++pos_;
    }
    first_flags_.back() = 0;
    done = false;
    return true;
}

bool JsonCursor::next_member(std::string& key, bool& done) {
    if (!next_item('}', done)) return false;
    if (done) return true;
    if (!read_string(key)) return false;
    skip_ws();
    if (pos_ >= s_.size() || s_[pos_] != ':') return false;
    // The position is now behind the colon, and the caller must read or skip the value before
    // asking for the next member.
    ++pos_;
    return true;
}

bool JsonCursor::next_element(bool& done) { return next_item(']', done); }

bool JsonCursor::skip_value_raw(std::string_view& raw) {
    // peek also moves past white space, so start falls on the value's first byte.
    if (peek() == Kind::Bad) return false;
    std::size_t start = pos_;
    if (!skip_value()) return false;
    // A view into the cursor's text, usable only as long as that text lives.
    raw = s_.substr(start, pos_ - start);
    return true;
}

bool JsonCursor::skip_value() {
    std::string scratch;
    switch (peek()) {
        case Kind::String: return read_string(scratch);
        case Kind::Number: { std::string_view t; return read_number_token(t); }
        case Kind::True: case Kind::False: { bool b; return read_bool(b); }
        case Kind::Null: return read_null();
        case Kind::Object: {
            if (!begin_object()) return false;
            std::vector<std::string> keys;
            for (;;) {
                bool done;
                if (!next_member(scratch, done)) return false;
                if (done) return names_distinct(keys);
                // The moved-from string can be used again because read_string clears it before
                // filling it.
                keys.push_back(std::move(scratch));
                if (!skip_value()) return false;
            }
        }
        case Kind::Array: {
            if (!begin_array()) return false;
            for (;;) {
                bool done;
                if (!next_element(done)) return false;
                if (done) return true;
                if (!skip_value()) return false;
            }
        }
        case Kind::Bad: return false;
    }
    return false;
}

}  // namespace tov
