// Whether a history text looks like a credential that MCP clients must not see.
#pragma once

#include <string_view>

namespace tov {

// The text with leading and trailing Unicode white space removed.
std::string_view trim_unicode_white_space(std::string_view text);

// The test on the untrimmed text: a published token prefix, a PEM begin line, or a
// long run of token characters with letters and digits.
bool looks_like_secret(std::string_view text);

}  // namespace tov
