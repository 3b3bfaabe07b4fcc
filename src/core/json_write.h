// JSON writers. Strings are escaped the one way the program writes them: quotation
// mark and backslash with a backslash, \b \t \n \f \r, every other character below
// U+0020 as \u00XX (lower-case hex), nothing else; non-ASCII stays UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace tov {

// Appends s as a quoted JSON string.
void append_json_string(std::string& out, std::string_view s);
std::string json_string(std::string_view s);
// Appends the start of an object member: "{" before the first member and "," before
// any other, then the quoted key and ":".
void append_json_member_key(std::string& out, std::string_view key, bool first);

// nlohmann::json keeps object keys sorted by bytes (objects assembled key by key);
// nlohmann::ordered_json keeps the declared order (records).
std::string dump_compact(const nlohmann::json& v);
std::string dump_pretty(const nlohmann::json& v);  // two-space indent
std::string dump_pretty(const nlohmann::ordered_json& v);

}  // namespace tov
