// A large answer told as its difference from the previous one the page holds: when most
// of an 80 MB history is as it was, the page is sent the few changed parts and takes the
// rest from its own copy, instead of the whole text crossing to the web process again.
//
// The delta is a JSON text {"base_length": N, "parts": [...]}: each part is either
// [start, end], the code units start..end of the base text (as the page's string counts
// them, UTF-16), or a string, text of the new answer itself. The parts joined make the new
// answer exactly; base_length lets the page check that it holds the text meant.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tov {

// The delta that makes `next` from `base`; nothing when it would not be much smaller
// than `next` itself, or when `base` is not valid UTF-8 (the page's copy of it would not
// count as here).
std::optional<std::string> answer_delta(std::string_view base, std::string_view next);

}  // namespace tov
