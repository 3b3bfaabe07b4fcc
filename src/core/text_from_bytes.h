// Byte strings from the system (file names, paths) made into valid UTF-8 text for
// the pages: every byte that is not part of a valid sequence becomes U+FFFD.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tov {

std::string text_from_bytes(std::string_view bytes);
std::string path_text(const std::filesystem::path& path);

}  // namespace tov
