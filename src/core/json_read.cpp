#include "core/json_read.h"

#include <array>

namespace tov {
namespace {

// Builds the value while refusing repeated members and deep nesting.
class StrictDomBuilder {
public:
    explicit StrictDomBuilder(Json& root, std::size_t max_depth) : root_(root), max_depth_(max_depth) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool b) { return put(Json(b)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& s) { return put(Json(std::move(s))); }
    bool binary(Json::binary_t&) { return false; }

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        Json& obj = *stack_.back();
        auto [it, inserted] = obj.get_ref<Json::object_t&>().try_emplace(std::move(k));
        if (!inserted) return false;
        pending_ = &it->second;
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool put(Json&& v) {
        if (stack_.empty()) {
            root_ = std::move(v);
            return true;
        }
        Json& top = *stack_.back();
        if (top.is_array()) {
            top.get_ref<Json::array_t&>().push_back(std::move(v));
        } else {
            *pending_ = std::move(v);
        }
        return true;
    }
    bool open(Json&& container) {
        if (stack_.size() >= max_depth_) return false;
        Json* slot;
        if (stack_.empty()) {
            root_ = std::move(container);
            slot = &root_;
        } else if (stack_.back()->is_array()) {
            auto& arr = stack_.back()->get_ref<Json::array_t&>();
            arr.push_back(std::move(container));
            slot = &arr.back();
        } else {
            *pending_ = std::move(container);
            slot = pending_;
        }
        stack_.push_back(slot);
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    Json& root_;
    std::size_t max_depth_;
    std::vector<Json*> stack_;
    Json* pending_ = nullptr;
};

}  // namespace

std::optional<Json> parse_strict(std::string_view text, std::size_t max_depth) {
    // The parser would skip a byte-order mark; the program's files never carry one.
    if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
        static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF)
        return std::nullopt;
    Json root;
    StrictDomBuilder builder(root, max_depth);
    bool ok = false;
    try {
        // Strict: only white space may follow the value. Every byte outside a string
        // must be ASCII and strings are checked for UTF-8, so the whole text is too.
        ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json, true, false);
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok) return std::nullopt;
    return root;
}

bool read_u64(const Json& v, std::uint64_t& out) {
    if (!v.is_number_unsigned()) return false;
    out = v.get<std::uint64_t>();
    return true;
}

bool read_u32(const Json& v, std::uint32_t& out) {
    std::uint64_t x;
    if (!read_u64(v, x) || x > 0xFFFFFFFFull) return false;
    out = static_cast<std::uint32_t>(x);
    return true;
}

bool read_u16(const Json& v, std::uint16_t& out) {
    std::uint64_t x;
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
    return read_list<std::string>(v, [](const Json& e, std::string& s) { return read_string(e, s); }, out);
}

bool read_u64_set(const Json& v, std::set<std::uint64_t>& out) {
    if (!v.is_array()) return false;
    std::set<std::uint64_t> ids;
    for (const Json& e : v) {
        std::uint64_t id;
        if (!read_u64(e, id)) return false;
        ids.insert(id);
    }
    out = std::move(ids);
    return true;
}

bool read_bool_map(const Json& v, std::map<std::string, bool>& out) {
    if (!v.is_object()) return false;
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
