// Unicode helpers: the program counts characters (code points) and lower-cases with
// full Unicode case mapping (root locale), never byte-wise or ASCII-only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tov {

std::string unicode_lower(std::string_view utf8);
std::size_t count_chars(std::string_view utf8);
// The first n characters of the text.
std::string first_chars(std::string_view utf8, std::size_t n);
bool is_valid_utf8(std::string_view bytes);

}  // namespace tov
