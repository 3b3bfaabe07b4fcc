// Text as the clipboard carries it between applications: the types a reader asks for,
// in order, and the conversions of the Latin-1 "STRING" type, shared by the X11 and the
// Wayland clipboards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tov::platform {

inline constexpr const char* kUriListType = "text/uri-list";
inline constexpr const char* kGnomeFilesType = "x-special/gnome-copied-files";
inline constexpr const char* kSecretHintType = "x-kde-passwordManagerHint";

// The text types asked for, best first; "STRING" is Latin-1.
const std::vector<std::string>& text_types_to_read();

std::string latin1_to_utf8(std::string_view in);
// Characters outside Latin-1 become "?".
std::string utf8_to_latin1(std::string_view in);
std::string cut_at_nul(std::string s);

}  // namespace tov::platform
