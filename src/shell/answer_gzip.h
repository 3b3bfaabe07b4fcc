// Large answers cross to the web process gzip-compressed: the engine hands a page-scheme
// response over in 8 KiB pieces, each costing a turn of both event loops, so a history
// of a few megabytes took longer to arrive than to build. JSON shrinks several times
// over, and the page expands it again with the engine's own decompression stream.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tov {

// libdeflate's fastest level: the answer is made and sent at once. It packs a long
// history in about half the time of zlib's fastest level, and smaller.
inline constexpr int kAnswerGzipLevel = 1;

// The text as a gzip stream, or nothing when it could not be compressed.
std::optional<std::string> gzip_answer(std::string_view text);

}  // namespace tov
