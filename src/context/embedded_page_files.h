// The page files carried inside the program: each stored as one Brotli stream, found
// by its exact path, decoded afresh on every request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tov {

struct EmbeddedFile {
    std::string_view path;  // "/index.html"; the table is sorted by path (bytes)
    const std::uint8_t* stored = nullptr;
    std::size_t stored_size = 0;
    std::size_t decoded_size = 0;  // recorded at build time
};

struct EmbeddedPageFiles {
    std::span<const EmbeddedFile> files;
    // "'sha256-<base64>'" of every script file, in the order the build met them. Kept
    // for a content-security policy, which the program does not set.
    std::span<const std::string_view> script_hashes;
    // Hashes of scripts written inline in individual HTML pages: none.
    std::span<const std::string_view> inline_script_hashes;
};

// The entry of exactly this path (letter case included), or nullptr.
const EmbeddedFile* find_embedded_file(const EmbeddedPageFiles& table, std::string_view path);

// The decoded bytes of the file at exactly this path; absent when the path is not in
// the table or its stream does not decode.
std::optional<std::vector<std::uint8_t>> get_page_file(const EmbeddedPageFiles& table, std::string_view path);

// Decodes one whole Brotli stream; absent when it is damaged or incomplete.
std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored);

}  // namespace tov
