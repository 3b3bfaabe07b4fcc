// The strict JSON tokenizer under every reader of the program: a cursor that walks one
// text and reads values at its position. It accepts exactly RFC 8259 JSON with only
// white space around the value; strings must be UTF-8 without lone surrogates and
// without raw control characters; nesting is bounded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

// Whether no name of an object's members is given twice. Sorted once the object has
// ended: comparing each name with every earlier one is quadratic in the member count,
// and a hash set can be flooded with names that collide. Reorders `names`.
bool names_distinct(std::vector<std::string>& names);

// Whether a number beyond a double's range is refused. State files refuse it, since it
// would be read as infinity and written back as null; a JSON-RPC message keeps it, as its
// id is echoed exactly as written.
enum class NumberRange { Finite, Any };

class JsonCursor {
public:
    enum class Kind { Object, Array, String, Number, True, False, Null, Bad };

    explicit JsonCursor(std::string_view text, std::size_t max_depth = 512,
                        NumberRange range = NumberRange::Finite)
        : s_(text), max_depth_(max_depth), range_(range) {}

    // Refuses a byte-order mark; call once before the value.
    bool begin_document();
    // True when only white space is left.
    bool at_document_end();

    Kind peek();

    bool read_string(std::string& out);
    // The raw text of a number token, syntax-checked (and within a double's range when
    // the cursor asks for finite numbers).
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
    // Past the container's closing bracket (done), or past the comma before its next
    // member or element.
    bool next_item(char close, bool& done);
    bool parse_hex4(unsigned& out);

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    std::size_t max_depth_;
    NumberRange range_;
    // Per open container: whether its first member/element was read.
    std::string first_flags_;
};

}  // namespace tov
