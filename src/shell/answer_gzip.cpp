#include "shell/answer_gzip.h"

#include <libdeflate.h>

#include <memory>

namespace tov {

std::optional<std::string> gzip_answer(std::string_view text) {
    libdeflate_compressor* compressor = libdeflate_alloc_compressor(kAnswerGzipLevel);
    if (!compressor) return std::nullopt;
    // JSON of a history compresses about fivefold: a buffer of a quarter of the text
    // takes it at once. The whole bound (larger than the text) only when it did not fit.
    // The buffers are left uninitialised: only what is written is copied out.
    std::size_t room = text.size() / 4 + 1024;
    std::unique_ptr<char[]> out(new char[room]);
    std::size_t written = libdeflate_gzip_compress(compressor, text.data(), text.size(), out.get(), room);
    if (written == 0) {
        room = libdeflate_gzip_compress_bound(compressor, text.size());
        out.reset(new char[room]);
        written = libdeflate_gzip_compress(compressor, text.data(), text.size(), out.get(), room);
    }
    libdeflate_free_compressor(compressor);
    if (written == 0) return std::nullopt;
    return std::string(out.get(), written);
}

}  // namespace tov
