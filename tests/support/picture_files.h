// Pictures as the tests make and store them: BMP files from pixels, their keys, the
// stored picture files, and the wait for the picture thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/app_handle.h"
#include "core/bmp_image.h"
#include "core/clipboard_watcher.h"
#include "core/picture_capture.h"
#include "core/state_file.h"

namespace tov::testing {

// A 32-bit uncompressed bottom-up BMP file of the picture, as the program stores one.
inline std::string encode_bmp(const RgbaImage& image) {
    std::string out = bmp_header(image.width, image.height);
    out.reserve(out.size() + std::size_t(image.width) * image.height * 4);
    for (std::uint32_t row = image.height; row-- > 0;) {
        const std::uint8_t* p = image.rgba.data() + std::size_t(row) * image.width * 4;
        for (std::uint32_t x = 0; x < image.width; ++x, p += 4) {
            out.push_back(static_cast<char>(p[2]));
            out.push_back(static_cast<char>(p[1]));
            out.push_back(static_cast<char>(p[0]));
            out.push_back(static_cast<char>(p[3]));
        }
    }
    return out;
}

// The key the program gives the picture of this BMP file.
inline std::string picture_key(std::string_view bmp) {
    PictureKeyHash key;
    key.add(bmp);
    return key.hex();
}

// Puts "images/<key>.bin" in the data folder, holding these bytes whatever they are.
inline void store_picture_file(AppHandle& app, std::string_view key, std::string_view bytes) {
    write_state_file(app.run_parts().writer, *images_dir(app) / (std::string(key) + ".bin"), bytes);
}

// Until no picture waits or is being converted; false after `limit`.
inline bool wait_for_pictures(PictureCapture& pictures, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(pictures.mutex);
    return pictures.changed.wait_for(lock, limit, [&] { return pictures.waiting.empty() && !pictures.current; });
}

}  // namespace tov::testing
