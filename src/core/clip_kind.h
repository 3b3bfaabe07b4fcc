// The kind of a history entry, derived from its text whenever it is needed.
#pragma once

#include <string_view>

namespace tov {

enum class ClipKind { Image, Files, Url, Email, Code, Text };

inline constexpr std::string_view kImageMarker = "[Image]\n";
inline constexpr std::string_view kFilesMarker = "[Files]\n";

ClipKind classify_kind(std::string_view text);
std::string_view clip_kind_name(ClipKind kind);  // "image", "files", ...

bool is_image_text(std::string_view text);
bool is_files_text(std::string_view text);

}  // namespace tov
