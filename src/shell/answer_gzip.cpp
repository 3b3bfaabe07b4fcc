#include "shell/answer_gzip.h"

#include <gio/gio.h>

namespace tov {

std::optional<std::string> gzip_answer(std::string_view text) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP, 1);
    std::string out;
    // JSON of a history compresses about fivefold; the buffer grows when it does not.
    out.resize(text.size() / 4 + 1024);
    std::size_t read_total = 0, written_total = 0;
    bool ok = false;
    for (;;) {
        if (written_total == out.size()) out.resize(out.size() * 2);
        gsize read = 0, written = 0;
        GError* error = nullptr;
        const GConverterResult result = g_converter_convert(
            G_CONVERTER(compressor), text.data() + read_total, text.size() - read_total, out.data() + written_total,
            out.size() - written_total, G_CONVERTER_INPUT_AT_END, &read, &written, &error);
        read_total += read;
        written_total += written;
        if (result == G_CONVERTER_FINISHED) {
            ok = true;
            break;
        }
        if (result == G_CONVERTER_ERROR) {
            // Only "no space" is worth another turn, with a larger buffer.
            const bool no_space = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_NO_SPACE);
            g_error_free(error);
            if (!no_space) break;
            out.resize(out.size() * 2);
        }
    }
    g_object_unref(compressor);
    if (!ok) return std::nullopt;
    out.resize(written_total);
    return out;
}

}  // namespace tov
