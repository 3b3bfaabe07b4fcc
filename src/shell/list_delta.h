// A large list answer (the history) told as its difference from the previous one the
// page holds, by whole elements: the page builds the new list from the elements it
// already has and the few new ones, instead of parsing the whole text again.
//
// The delta is a JSON text {"base_count": N, "parts": [...]}: each part is either
// [start, end], the elements start..end of the base list, or {"add": [...]}, elements of
// the new answer itself. The parts joined make the new list exactly: an element is taken
// from the base only where its JSON text is the same byte for byte. base_count lets the
// page check that it holds the list meant.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

// A JSON array's text and the offset just past each of its elements.
struct ListText {
    std::string_view text;
    const std::vector<std::size_t>& ends;
};

// The delta that makes `next` from `base`; nothing when it would not be much smaller
// than `next` itself.
std::optional<std::string> list_delta(const ListText& base, const ListText& next);

}  // namespace tov
