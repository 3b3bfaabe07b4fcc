// The members of a JSON object with many names: "k0":0, "k1":0, ... and last the given
// name (without the braces), for the checks of names given twice among many.
#pragma once

#include <cstddef>
#include <string>

namespace tov::testing {

// Built by appending: GCC 12 warns wrongly about overlapping copies in chains of `+`.
inline std::string many_members(std::size_t count, const std::string& last) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "\"k";
        text += std::to_string(i);
        text += "\":0,";
    }
    text += '"';
    text += last;
    text += "\":0";
    return text;
}

}  // namespace tov::testing
