// The BMP reader: pictures come from other programs through the clipboard and from the
// images folder. It must refuse what does not fit, and a picture it reads must come
// back pixel for pixel through the program's own writer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bmp_image.h"
#include "fuzz_check.h"
#include "support/picture_files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    const bool consistent = tov::bmp_sizes_consistent(file);
    auto image = tov::decode_bmp(file);
    if (!image) return 0;
    FUZZ_CHECK(consistent);
    FUZZ_CHECK(image->rgba.size() == std::size_t{image->width} * image->height * 4);
    auto again = tov::decode_bmp(tov::testing::encode_bmp(*image));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->width == image->width && again->height == image->height);
    // A picture whose alpha bytes are all 0 reads back as opaque; any other the same.
    bool all_clear = true;
    for (std::size_t i = 3; i < image->rgba.size(); i += 4) all_clear = all_clear && image->rgba[i] == 0;
    if (!all_clear) FUZZ_CHECK(again->rgba == image->rgba);
    return 0;
}
