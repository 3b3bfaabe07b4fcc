// A record of a state file described once: each field's key with the member it holds,
// from which come the encoder and both readers (from a document and straight from the
// text), so that they cannot disagree on a name, a kind or the order.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json_cursor.h"
#include "core/json_read.h"
#include "core/json_write.h"

namespace tov {

template <class T>
struct RecordField {
    std::string_view key;
    bool (*read)(const Json& v, T& out);
    bool (*read_stream)(JsonCursor& c, T& out);  // null for kinds only documents read
    void (*write)(std::string& out, const T& in);
    std::string_view page_type;  // the member's type as the pages declare it in TypeScript
};

namespace record_values {

inline bool read_value(const Json& v, std::uint64_t& out) { return read_u64(v, out); }
inline bool read_value(const Json& v, std::uint32_t& out) { return read_u32(v, out); }
inline bool read_value(const Json& v, std::uint16_t& out) { return read_u16(v, out); }
inline bool read_value(const Json& v, bool& out) { return read_bool(v, out); }
inline bool read_value(const Json& v, std::string& out) { return read_string(v, out); }
inline bool read_value(const Json& v, std::vector<std::string>& out) { return read_string_list(v, out); }
inline bool read_value(const Json& v, std::map<std::string, bool>& out) { return read_bool_map(v, out); }

inline bool read_value(JsonCursor& c, std::uint64_t& out) { return c.read_u64(out); }
inline bool read_value(JsonCursor& c, bool& out) { return c.read_bool(out); }
inline bool read_value(JsonCursor& c, std::string& out) { return c.read_string(out); }
inline bool read_value(JsonCursor& c, std::vector<std::string>& out) {
    out.clear();
    if (!c.begin_array()) return false;
    for (;;) {
        bool done;
        if (!c.next_element(done)) return false;
        if (done) return true;
        out.emplace_back();
        if (!c.read_string(out.back())) return false;
    }
}

inline void write_value(std::string& out, std::uint64_t v) { out += std::to_string(v); }
inline void write_value(std::string& out, std::uint32_t v) { out += std::to_string(v); }
inline void write_value(std::string& out, std::uint16_t v) { out += std::to_string(v); }
inline void write_value(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void write_value(std::string& out, const std::string& v) { append_json_string(out, v); }
inline void write_value(std::string& out, const std::vector<std::string>& v) {
    out.push_back('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i) out.push_back(',');
        append_json_string(out, v[i]);
    }
    out.push_back(']');
}
inline void write_value(std::string& out, const std::map<std::string, bool>& v) {
    bool first = true;
    for (const auto& [key, on] : v) {
        append_json_member_key(out, key, first);
        write_value(out, on);
        first = false;
    }
    out += first ? "{}" : "}";
}

template <class T, class V>
T record_of(V T::*);

template <class V>
constexpr std::string_view page_type_of() {
    if constexpr (std::is_same_v<V, bool>) return "boolean";
    else if constexpr (std::is_integral_v<V>) return "number";
    else if constexpr (std::is_same_v<V, std::string>) return "string";
    else if constexpr (std::is_same_v<V, std::vector<std::string>>) return "string[]";
    else if constexpr (std::is_same_v<V, std::map<std::string, bool>>) return "Record<string, boolean>";
    else static_assert(sizeof(V) == 0, "a record member of a kind the pages cannot be told");
}

}  // namespace record_values

// The field of record member M under key.
template <auto M>
constexpr auto field(std::string_view key) {
    using T = decltype(record_values::record_of(M));
    using V = std::remove_cvref_t<decltype(std::declval<T&>().*M)>;
    RecordField<T> f{key, nullptr, nullptr, nullptr, record_values::page_type_of<V>()};
    f.read = [](const Json& v, T& out) { return record_values::read_value(v, out.*M); };
    if constexpr (requires(JsonCursor& c, V& v) { record_values::read_value(c, v); })
        f.read_stream = [](JsonCursor& c, T& out) { return record_values::read_value(c, out.*M); };
    f.write = [](std::string& out, const T& in) { record_values::write_value(out, in.*M); };
    return f;
}

// The compact object of the record, members in declared order.
// The keys are our own plain names: they are written as they stand, without escaping.
template <class T, std::size_t N>
void append_record(std::string& out, const std::array<RecordField<T>, N>& fields, const T& value) {
    for (std::size_t i = 0; i < N; ++i) {
        out += i == 0 ? "{\"" : ",\"";
        out += fields[i].key;
        out += "\":";
        fields[i].write(out, value);
    }
    out.push_back('}');
}

// The record as the pages declare it: a TypeScript interface of the same keys in order.
template <class T, std::size_t N>
std::string record_page_interface(std::string_view name, const std::array<RecordField<T>, N>& fields) {
    std::string out = "export interface ";
    out += name;
    out += " {\n";
    for (const auto& f : fields) {
        out += "  ";
        out += f.key;
        out += ": ";
        out += f.page_type;
        out += ";\n";
    }
    out += "}\n";
    return out;
}

template <class T, std::size_t N>
std::string record_to_json(const std::array<RecordField<T>, N>& fields, const T& value) {
    std::string out;
    append_record(out, fields, value);
    return out;
}

// A compact array of records.
template <class T, std::size_t N>
std::string records_to_json(const std::array<RecordField<T>, N>& fields, const std::vector<T>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out.push_back(',');
        append_record(out, fields, values[i]);
    }
    out.push_back(']');
    return out;
}

}  // namespace tov
