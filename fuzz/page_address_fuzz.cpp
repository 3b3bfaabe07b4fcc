// The page address mapping: every address a web view asks for. Each one is answered
// with a file of the table (the pages fall back to the history page), decoding gives
// valid UTF-8, and a picture address gives exactly a 16-digit key.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "context/embedded_page_files.h"
#include "core/text_from_bytes.h"
#include "fuzz_check.h"
#include "shell/page_address.h"

namespace tov {
EmbeddedPageFiles fuzz_page_files();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tov::EmbeddedPageFiles table = tov::fuzz_page_files();
    const std::string_view path(reinterpret_cast<const char*>(data), size);

    const std::string decoded = tov::percent_decode_path(path);
    FUZZ_CHECK(tov::text_from_bytes(decoded) == decoded);

    auto answer = tov::answer_page_request(table, path);
    FUZZ_CHECK(answer.has_value());
    FUZZ_CHECK(tov::find_embedded_file(table, answer->file_path) != nullptr);
    FUZZ_CHECK(!answer->mime_type.empty());
    if (!answer->file_path.ends_with(".html"))
        FUZZ_CHECK(tov::get_page_file(table, answer->file_path) == answer->bytes);

    if (auto key = tov::clip_image_key(path)) {
        FUZZ_CHECK(key->size() == 16);
        for (char c : *key) FUZZ_CHECK((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
    }

    (void)tov::page_mime_type(decoded, std::span<const std::uint8_t>(data, size));
    return 0;
}
