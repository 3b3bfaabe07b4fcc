/*
 * Turns JSON text into a document tree and copies typed values out of such trees. parse_strict
 * drives one cursor through build_value, which calls itself for nested values and charges one
 * shared budget as the tree grows; any refusal discards the whole tree. The typed readers work on
 * a finished tree and depend on how build_value stored each number.
 */
#include "core/json_read.h"

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/json_cursor.h"

namespace tov {
namespace {

// What the value read so far may still take, as an estimate of its allocations
// (glibc chunks on a 64-bit system, a vector's spare capacity included), so that a text
// of many small containers is refused before it takes tens of times its own size.
struct Budget {
    std::size_t left;
    bool take(std::size_t bytes) {
        // Comparing before subtracting keeps the unsigned remainder from wrapping round to a huge
        // allowance.
        if (bytes > left) return false;
        left -= bytes;
        return true;
    }
};

constexpr std::size_t kValueBytes = 32;   // the value's slot, with the array's spare room
constexpr std::size_t kArrayBytes = 32;   // the vector
constexpr std::size_t kObjectBytes = 64;  // the map
constexpr std::size_t kMemberBytes = 96;  // the map's node with its key and value
constexpr std::size_t kStringBytes = 48;  // the string

// A string's own heap beyond its inline room.
std::size_t heap_of(std::size_t length) { return length > 15 ? length + 24 : 0; }

// Fills out in place and may leave it half built on false. Containers are charged before they are
// created: "[1,2]" costs 32 for the array and 32 for each slot, 96 in all, so a budget of 95 fails
// at the second element.
bool build_value(JsonCursor& c, Json& out, Budget& budget) {
    switch (c.peek()) {
        case JsonCursor::Kind::String: {
            std::string s;
            // Charged by decoded length: 20 bytes cost 48 + 44 = 92, while up to 15 bytes cost
            // just 48.
            if (!c.read_string(s) || !budget.take(kStringBytes + heap_of(s.size()))) return false;
            out = std::move(s);
            return true;
        }
        case JsonCursor::Kind::Number: {
            std::string_view t;
            if (!c.read_number_token(t)) return false;
            bool integral = t.find_first_of(".eE") == std::string_view::npos;
            // Integers without a sign are stored as unsigned, the one kind that read_u64 accepts.
            if (integral && t[0] != '-') {
                std::uint64_t v = 0;
                bool fits = true;
                for (char ch : t) {
                    std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
                    // Too large for 64 bits: the loop stops and the number is stored as a double
                    // below, losing its exact digits.
                    if (v > (UINT64_MAX - d) / 10) { fits = false; break; }
                    v = v * 10 + d;
                }
                if (fits) { out = v; return true; }
            } else if (integral) {
                // strtoll sets errno on overflow but does not clear it on success, so an old value
                // would be taken for a failure.
                errno = 0;
                char* end = nullptr;
                std::string copy(t);
                long long v = std::strtoll(copy.c_str(), &end, 10);
                if (errno == 0) { out = static_cast<std::int64_t>(v); return true; }
            }
            // Reached by fractions, exponents and integers that do not fit. With NumberRange::Any,
            // "1e999" is stored as infinity.
            out = std::strtod(std::string(t).c_str(), nullptr);
            return true;
        }
        case JsonCursor::Kind::True: case JsonCursor::Kind::False: {
            bool b;
            if (!c.read_bool(b)) return false;
            out = b;
            return true;
        }
        case JsonCursor::Kind::Null:
            out = nullptr;
            return c.read_null();
        case JsonCursor::Kind::Array: {
            if (!budget.take(kArrayBytes) || !c.begin_array()) return false;
            out = Json::array();
            auto& arr = out.get_ref<Json::array_t&>();
            for (;;) {
                bool done;
                if (!c.next_element(done)) return false;
                if (done) return true;
                if (!budget.take(kValueBytes)) return false;
                arr.emplace_back();
                // The reference to the last slot stays valid during the call, since nested values
                // grow only their own containers.
                if (!build_value(c, arr.back(), budget)) return false;
            }
        }
        case JsonCursor::Kind::Object: {
            if (!budget.take(kObjectBytes) || !c.begin_object()) return false;
            out = Json::object();
            auto& obj = out.get_ref<Json::object_t&>();
            std::string key;
            for (;;) {
                bool done;
                if (!c.next_member(key, done)) return false;
                if (done) return true;
                if (!budget.take(kMemberBytes + heap_of(key.size()))) return false;
                // The key's size was charged above, before the move empties it; next_member fills
                // the string afresh on the next round.
                auto [it, inserted] = obj.try_emplace(std::move(key));
                if (!inserted) return false;  // a member given twice
                if (!build_value(c, it->second, budget)) return false;
            }
        }
        case JsonCursor::Kind::Bad: return false;
    }
    return false;
}

}  // namespace

std::optional<Json> parse_strict(std::string_view text, std::size_t max_depth, NumberRange range,
                                 std::size_t max_bytes) {
    JsonCursor c(text, max_depth, range);
    if (!c.begin_document()) return std::nullopt;
    Json root;
    Budget budget{max_bytes};
    // The end is checked only after a complete value, so "1 2" is refused for the text left over.
    if (!build_value(c, root, budget) || !c.at_document_end()) return std::nullopt;
    return root;
}

bool read_u64(const Json& v, std::uint64_t& out) {
    // Tests how the number is stored, not just its value: a Json made in code from a signed int is
    // refused even when it is positive.
    if (!v.is_number_unsigned()) return false;
    out = v.get<std::uint64_t>();
    return true;
}

bool read_u32(const Json& v, std::uint32_t& out) {
    std::uint64_t x;
    // The order matters: x is set only when read_u64 succeeds. On refusal out keeps its old value.
    if (!read_u64(v, x) || x > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(x);
    return true;
}

bool read_u16(const Json& v, std::uint16_t& out) {
    std::uint64_t x;
    // 65535 is accepted and 65536 refused, so the cast below cannot cut off bits.
    if (!read_u64(v, x) || x > 0xFFFFull) return false;
    out = static_cast<std::uint16_t>(x);
    return true;
}

bool read_bool(const Json& v, bool& out) {
    if (!v.is_boolean()) return false;
    out = v.get<bool>();
    return true;
}

bool read_string(const Json& v, std::string& out) {
    if (!v.is_string()) return false;
    out = v.get_ref<const std::string&>();
    return true;
}

bool read_string_list(const Json& v, std::vector<std::string>& out) {
    // read_list assigns out only after the last element was read, so a bad one leaves the old list
    // in place.
    return read_list<std::string>(v, [](const Json& e, std::string& s) { return read_string(e, s); }, out);
}

bool read_u64_set(const Json& v, std::set<std::uint64_t>& out) {
    if (!v.is_array()) return false;
    // Collected aside, so that a bad element leaves out unchanged.
    std::set<std::uint64_t> ids;
    for (const Json& e : v) {
        std::uint64_t id;
        if (!read_u64(e, id)) return false;
        // A repeated id is merged, not refused: [3,3,1] gives 1 and 3.
        ids.insert(id);
    }
    out = std::move(ids);
    return true;
}

bool read_bool_map(const Json& v, std::map<std::string, bool>& out) {
    if (!v.is_object()) return false;
    // Replaces out as a whole at the end; earlier entries are not merged with the new ones.
    std::map<std::string, bool> m;
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool b;
        if (!read_bool(it.value(), b)) return false;
        m[it.key()] = b;
    }
    out = std::move(m);
    return true;
}

}  // namespace tov
