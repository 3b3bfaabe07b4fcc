// Clipboard failures that the pages show are phrased as operating-system errors:
// "OS error <code>: <message>", the message cut to at most 128 bytes.
#pragma once

#include <cstdint>
#include <string>

namespace tov {

inline constexpr std::uint32_t kErrorAccessDenied = 5;       // the clipboard cannot be taken
inline constexpr std::uint32_t kErrorNotEnoughMemory = 8;    // a picture cannot be built
inline constexpr std::uint32_t kErrorInvalidParameter = 87;  // a picture of a form we cannot show
inline constexpr std::uint32_t kErrorIncorrectSize = 1462;   // a picture file shorter than its headers say

std::string os_error_text(std::uint32_t code);

}  // namespace tov
