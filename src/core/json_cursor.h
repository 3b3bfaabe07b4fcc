// The strict JSON tokenizer under every reader of the program: a cursor that walks one
// text and reads values at its position. It accepts exactly RFC 8259 JSON with only
// white space around the value; strings must be UTF-8 without lone surrogates and
// without raw control characters; nesting is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tov {

class JsonCursor {
public:
    enum class Kind { Object, Array, String, Number, True, False, Null, Bad };

    explicit JsonCursor(std::string_view text, std::size_t max_depth = 512) : s_(text), max_depth_(max_depth) {}

    // Refuses a byte-order mark; call once before the value.
    bool begin_document();
    // True when only white space is left.
    bool at_document_end();

    Kind peek();

    bool read_string(std::string& out);
    // The raw text of a number token, syntax-checked.
    bool read_number_token(std::string_view& token);
    bool read_u64(std::uint64_t& out);  // a plain non-negative integer that fits 64 bits
    bool read_bool(bool& out);
    bool read_null();
    bool skip_value();
    // Skips the value at the position and gives its text exactly as written.
    bool skip_value_raw(std::string_view& raw);

    // Containers: begin_*, then repeatedly next_* until it sets done.
    bool begin_object();
    bool next_member(std::string& key, bool& done);
    bool begin_array();
    bool next_element(bool& done);

private:
    void skip_ws();
    bool literal(std::string_view word);
    bool enter();
    bool parse_hex4(unsigned& out);

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::size_t max_depth_;
    // Per open container: whether its first member/element was read.
    std::string first_flags_;
};

}  // namespace tov
