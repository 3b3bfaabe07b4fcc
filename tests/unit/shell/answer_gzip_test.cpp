#include <gtest/gtest.h>
#include <gio/gio.h>

#include <optional>
#include <random>
#include <string>

#include "shell/answer_gzip.h"

using namespace tov;

namespace {

// Expands a gzip stream as the page's decompression stream does, or nothing when it is not one.
std::optional<std::string> gunzip(const std::string& packed) {
    GZlibDecompressor* decompressor = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_GZIP);
    GInputStream* source = g_memory_input_stream_new_from_data(packed.data(), static_cast<gssize>(packed.size()), nullptr);
    GInputStream* stream = g_converter_input_stream_new(source, G_CONVERTER(decompressor));
    std::string out;
    char buffer[65536];
    bool ok = true;
    for (;;) {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, &error);
        if (n < 0) {
            g_error_free(error);
            ok = false;
            break;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    g_object_unref(stream);
    g_object_unref(source);
    g_object_unref(decompressor);
    if (!ok) return std::nullopt;
    return out;
}

std::string history_like(int entries) {
    std::string text = "[";
    for (int i = 0; i < entries; ++i)
        text += std::string(i ? "," : "") + "{\"id\":" + std::to_string(i) + ",\"text\":\"meeting notes " +
                std::to_string(i) + " \xe2\x96\x88\",\"pinned\":false,\"created_at\":1700000000,\"tags\":[]}";
    return text + "]";
}

// Bytes that do not compress: the stream comes out larger than the text.
std::string noise(std::size_t size) {
    std::mt19937 random(7);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random() & 0xff);
    return text;
}

}  // namespace

TEST(AnswerGzip, TextsComeBackWhole) {
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"a history", history_like(5000)},
        {"noise, larger once packed than the first buffer", noise(300 * 1024)},
    };
    for (const auto& c : cases) {
        std::optional<std::string> packed = gzip_answer(c.text);
        ASSERT_TRUE(packed.has_value()) << c.what;
        EXPECT_EQ(gunzip(*packed), c.text) << c.what;
    }
}

TEST(AnswerGzip, AHistoryCrossesInAFractionOfItsSize) {
    const std::string text = history_like(5000);
    std::optional<std::string> packed = gzip_answer(text);
    ASSERT_TRUE(packed.has_value());
    EXPECT_LT(packed->size() * 4, text.size());
}
