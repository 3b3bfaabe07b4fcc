/*
 * Looks up a stored page by binary search and unpacks it into a new vector that the caller owns.
 * The table itself is only read, and nothing decoded is kept between calls. A missing path and a
 * failed decode both come back as an empty optional.
 */
#include "context/embedded_page_files.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace tov {

const EmbeddedFile* find_embedded_file(const EmbeddedPageFiles& table, std::string_view path) {
    // Needs the table in byte order of path. The search gives the first entry not less than the
    // path, possibly a different one or the end, hence the check below.
    auto it = std::lower_bound(table.files.begin(), table.files.end(), path,
                               [](const EmbeddedFile& f, std::string_view p) { return f.path < p; });
    if (it == table.files.end() || it->path != path) return nullptr;
    return &*it;
}

std::optional<std::vector<std::uint8_t>> decode_brotli(std::span<const std::uint8_t> stored) {
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(stored.size());
    std::array<std::uint8_t, 4096> buffer;
    const std::uint8_t* next_in = stored.data();
    std::size_t available_in = stored.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // Each round yields at most 4096 bytes, so 10000 decoded bytes take at least three. Running
    // out of input ends the loop too.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = buffer.data();
        std::size_t available_out = buffer.size();
        result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, &next_out, nullptr);
        out.insert(out.end(), buffer.data(), next_out);
    }
    // Bytes left after the stream's end also count as failure.
    const bool whole = result == BROTLI_DECODER_RESULT_SUCCESS && available_in == 0;
    BrotliDecoderDestroyInstance(state);
    if (!whole) return std::nullopt;
    return out;
}

std::optional<std::vector<std::uint8_t>> get_page_file(const EmbeddedPageFiles& table, std::string_view path) {
    const EmbeddedFile* file = find_embedded_file(table, path);
    if (!file) return std::nullopt;
    return decode_brotli({file->stored, file->stored_size});
}

}  // namespace tov
