// The one strict reader for the program's state files and for JSON from outside.
//
// parse_strict reads exactly one JSON value with only white space around it. It
// refuses a byte-order mark, text that is not UTF-8, an object member given twice,
// nesting deeper than max_depth and anything after the value. With max_bytes it also
// refuses a text whose value would take more memory than that (an estimate), as soon
// as the reading passes it.
//
// Files then describe their records to read_record: an object with every declared
// member (any order, other members skipped) or an array of exactly the declared
// fields in order. Value readers refuse a wrong kind (null included); unsigned
// readers refuse negative, fractional, exponent-form and out-of-range numbers.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_cursor.h"

namespace tov {

using Json = nlohmann::json;

std::optional<Json> parse_strict(std::string_view text, std::size_t max_depth = 512,
                                 NumberRange range = NumberRange::Finite, std::size_t max_bytes = SIZE_MAX);

bool read_u64(const Json& v, std::uint64_t& out);
bool read_u32(const Json& v, std::uint32_t& out);
bool read_u16(const Json& v, std::uint16_t& out);
bool read_bool(const Json& v, bool& out);
bool read_string(const Json& v, std::string& out);
bool read_string_list(const Json& v, std::vector<std::string>& out);
bool read_u64_set(const Json& v, std::set<std::uint64_t>& out);
bool read_bool_map(const Json& v, std::map<std::string, bool>& out);

// Reads one record described by its fields in declared order (core/record_fields.h):
// each field has a key and a reader `read(const Json&, T&)`.
template <class T, class Fields>
bool read_record(const Json& v, const Fields& fields, T& out) {
    if (v.is_array()) {
        if (v.size() != std::size(fields)) return false;
        std::size_t i = 0;
        for (const auto& f : fields)
            if (!f.read(v[i++], out)) return false;
        return true;
    }
    if (!v.is_object()) return false;
    for (const auto& f : fields) {
        auto it = v.find(f.key);
        if (it == v.end() || !f.read(*it, out)) return false;
    }
    return true;
}

// A state file's text as one strictly read document, read into a value that starts as
// `value`; nothing when the text is no such document or read refuses it.
template <class T, class Read>
std::optional<T> read_document(std::string_view text, Read read, T value = T{}) {
    std::optional<Json> doc = parse_strict(text);
    if (!doc || !read(*doc, value)) return std::nullopt;
    return value;
}

// Reads an array whose every element is read by read_one; the first bad element
// refuses the whole list.
template <class T, class ReadOne>
bool read_list(const Json& v, ReadOne read_one, std::vector<T>& out) {
    if (!v.is_array()) return false;
    std::vector<T> items;
    items.reserve(v.size());
    for (const Json& e : v) {
        T item{};
        if (!read_one(e, item)) return false;
        items.push_back(std::move(item));
    }
    out = std::move(items);
    return true;
}

// Streaming form for large files: the same rules, read straight from the cursor
// without building a document first; each field's reader is `read_stream`.
template <class T, class Fields>
bool read_record_stream(JsonCursor& c, const Fields& fields, T& out) {
    bool done = false;
    if (c.peek() == JsonCursor::Kind::Array) {
        if (!c.begin_array()) return false;
        for (const auto& f : fields) {
            if (!c.next_element(done) || done || !f.read_stream(c, out)) return false;
        }
        return c.next_element(done) && done;
    }
    if (!c.begin_object()) return false;
    std::uint64_t seen = 0;  // records have fewer than 64 fields
    std::vector<std::string> other_keys;
    std::string key;
    for (;;) {
        if (!c.next_member(key, done)) return false;
        if (done) break;
        std::size_t i = 0;
        while (i < fields.size() && fields[i].key != key) ++i;
        if (i < fields.size()) {
            if (seen & (1ull << i)) return false;
            seen |= 1ull << i;
            if (!fields[i].read_stream(c, out)) return false;
        } else {
            other_keys.push_back(key);
            if (!c.skip_value()) return false;
        }
    }
    if (!names_distinct(other_keys)) return false;
    return seen == (fields.size() == 64 ? ~0ull : (1ull << fields.size()) - 1);
}

// A whole document that is one array of records read by read_one.
template <class T, class ReadOne>
bool read_list_document(std::string_view text, ReadOne read_one, std::vector<T>& out) {
    JsonCursor c(text);
    if (!c.begin_document() || !c.begin_array()) return false;
    std::vector<T> items;
    for (;;) {
        bool done;
        if (!c.next_element(done)) return false;
        if (done) break;
        T item{};
        if (!read_one(c, item)) return false;
        items.push_back(std::move(item));
    }
    if (!c.at_document_end()) return false;
    out = std::move(items);
    return true;
}

}  // namespace tov
