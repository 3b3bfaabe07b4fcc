// How a page address of the program's own scheme is answered from the embedded page
// files: which file serves a path, and with which MIME type.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/embedded_page_files.h"

namespace tov {

inline constexpr const char* kPageScheme = "tovarine";
inline constexpr const char* kPageOrigin = "tovarine://localhost";

struct PageAnswer {
    std::string file_path;  // the table entry that served the request
    std::vector<std::uint8_t> bytes;
    std::string mime_type;
};

// Percent-decodes a path and reads it as UTF-8, invalid sequences becoming U+FFFD.
std::string percent_decode_path(std::string_view path);

// The MIME type for the decoded bytes answering a requested (decoded) path: ".svg" by
// the path alone; otherwise a recognised binary signature (other than text/plain), else
// the text after the last ".".
std::string page_mime_type(std::string_view request_path, std::span<const std::uint8_t> bytes);

// The type that a known binary signature at the start of bytes gives, or absent.
std::optional<std::string> sniff_binary_type(std::span<const std::uint8_t> bytes);

// Answers a request path ("/settings/", "/_app/version.json", "/") from the table. Every
// path that names no file falls back to "/index.html"; absent only when even that is
// missing from the table.
std::optional<PageAnswer> answer_page_request(const EmbeddedPageFiles& table, std::string_view request_path);

// The 16 lower-case hex digits of a stored picture's address "/clip-image/<key>", or
// absent when the path is not of that form.
std::optional<std::string> clip_image_key(std::string_view request_path);

}  // namespace tov
