// A JSON text made pure ASCII: every character from U+0080 on written as a \u escape
// (two, a surrogate pair, from U+10000 on). The value is the same; the web engine keeps
// an ASCII text, and every string parsed from it that holds only ASCII, at one byte a
// character, where a single other character anywhere would make the whole text, and each
// string cut from it, two bytes a character.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tov {

// Escapes text in place. Non-ASCII bytes only ever stand inside strings of a JSON text,
// so the structure is untouched; offsets into the text (`ends`, ascending) are moved
// with it. A byte that begins no valid UTF-8 sequence becomes U+FFFD.
void make_ascii_json(std::string& text, std::vector<std::size_t>* ends = nullptr);

}  // namespace tov
