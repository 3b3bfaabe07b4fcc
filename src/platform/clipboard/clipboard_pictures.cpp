/*
 * Moves pictures between encoded files, GdkPixbuf pixels and BMP bytes. On the reading side, the
 * size in the header is checked first, and a later call decodes the file and passes the BMP to a
 * sink piece by piece, so that the cheap check and the costly decoding can run at different times.
 * On the writing side, a BMP becomes one RGBA pixbuf, from which PNG is encoded at once and the
 * other types when they are asked for. Decoded pixbufs are passed around as raw pointers holding
 * one reference, which the receiver must release.
 */
#include "platform/clipboard/clipboard_pictures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/bmp_image.h"
#include "core/os_error_text.h"

namespace tov::platform {

namespace {

// A zero side is refused as well as a large area. The product is taken in 64 bits, where two sizes
// that came from `int` cannot overflow: 8001 x 8000 gives 64,008,000 and is refused.
bool within_picture_bound(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

// Copies the pixels into a tightly packed RGBA buffer, so the result does not depend on the
// pixbuf's lifetime. Layouts other than 8-bit RGB with 3 or 4 channels give nothing, as the loop
// below reads one byte per channel.
std::optional<RgbaImage> pixbuf_to_rgba(GdkPixbuf* pb) {
    if (gdk_pixbuf_get_colorspace(pb) != GDK_COLORSPACE_RGB || gdk_pixbuf_get_bits_per_sample(pb) != 8)
        return std::nullopt;
    int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    int channels = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    if (w <= 0 || h <= 0 || (channels != 3 && channels != 4)) return std::nullopt;
    bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* pixels = gdk_pixbuf_read_pixels(pb);
    RgbaImage img;
    img.width = std::uint32_t(w);
    img.height = std::uint32_t(h);
    img.rgba.resize(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        // Source rows are found through the stride, since GdkPixbuf may pad them: 5 RGB pixels are
        // 15 bytes but may take up 16. The target has no padding.
        const guchar* src = pixels + std::size_t(y) * std::size_t(stride);
        std::uint8_t* dst = img.rgba.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x, src += channels, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            // A picture without alpha becomes fully opaque; its pixels have no fourth byte to
            // read.
            dst[3] = alpha ? src[3] : 255;
        }
    }
    return img;
}

// The size a picture file states in its header, read without decoding its pixels;
// nothing when the picture library cannot tell.
std::optional<std::pair<std::uint64_t, std::uint64_t>> stated_picture_size(const std::string& bytes) {
    // The library asks its loaders for the size alone only through a file name.
    int fd = memfd_create("tov-picture", MFD_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::size_t done = 0;
    // One write may take only part of the bytes, so it goes on from `done`. An error leaves `done`
    // short, and the size is then not asked for.
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    std::optional<std::pair<std::uint64_t, std::uint64_t>> out;
    if (done == bytes.size()) {
        // Opening this path gives a new file description that starts at offset 0, so the
        // descriptor written above needs no rewinding. It must stay open until the library has
        // read the file.
        std::string name = "/proc/self/fd/" + std::to_string(fd);
        gint w = 0, h = 0;
        if (gdk_pixbuf_get_file_info(name.c_str(), &w, &h) && w > 0 && h > 0)
            out = std::make_pair(std::uint64_t(w), std::uint64_t(h));
    }
    ::close(fd);
    return out;
}

// The decoded picture of a picture file, refused before its pixels are made when its
// header states too large a size; nothing when it cannot be decoded or is too large.
GdkPixbuf* decode_picture(std::string_view bytes) {
    // The caller owns the returned reference and must unref it.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The bytes go in by pieces and stop at the piece whose header states too large a size.
    bool too_large = false;
    // The handler runs inside the loader's write or close calls and sets the local flag through
    // its pointer, which is valid because the loader is released before this function returns.
    g_signal_connect(loader, "size-prepared", G_CALLBACK(+[](GdkPixbufLoader*, gint w, gint h, gpointer flag) {
                         if (!within_picture_bound(std::uint64_t(std::max(w, 0)), std::uint64_t(std::max(h, 0))))
                             *static_cast<bool*>(flag) = true;
                     }),
                     &too_large);
    constexpr std::size_t kPiece = 64 * 1024;
    bool ok = true;
    for (std::size_t at = 0; ok && !too_large && at < bytes.size(); at += kPiece)
        ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()) + at,
                                     std::min(kPiece, bytes.size() - at), nullptr);
    // The close call stands first so that it runs even after a failed write: a loader has to be
    // closed before its last reference goes. It also reports a file that ended too early.
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* out = nullptr;
    // The loader owns its pixbuf, so an extra reference is taken to keep the picture after the
    // loader is released. The layout test admits only what `stream_bmp` can read.
    if (ok && !too_large)
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader))
            if (gdk_pixbuf_get_colorspace(pb) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pb) == 8 &&
                (gdk_pixbuf_get_n_channels(pb) == 3 || gdk_pixbuf_get_n_channels(pb) == 4))
                out = GDK_PIXBUF(g_object_ref(pb));
    g_object_unref(loader);
    return out;
}

// The BMP file of a decoded picture, a row at a time: the pixels are not copied whole.
bool stream_bmp(GdkPixbuf* pb, const std::function<bool(std::string_view)>& sink) {
    // Returns false only when the sink does. The sink must use or copy each view during its call,
    // because the row buffer is overwritten for the next row.
    const auto w = std::uint32_t(gdk_pixbuf_get_width(pb)), h = std::uint32_t(gdk_pixbuf_get_height(pb));
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pb));
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* pixels = gdk_pixbuf_read_pixels(pb);
    if (!sink(bmp_header(w, h))) return false;
    // Four bytes per pixel make every row a multiple of 4, so the padding BMP rows otherwise need
    // never arises.
    std::string row(std::size_t(w) * 4, '\0');
    // Rows go out bottom first, as BMP stores them: a height of 3 gives rows 2, 1, 0. Testing
    // before the decrement ends the loop without the unsigned counter being used after it wraps.
    for (std::uint32_t y = h; y-- > 0;) {
        const guchar* src = pixels + std::size_t(y) * stride;
        char* dst = row.data();
        for (std::uint32_t x = 0; x < w; ++x, src += channels, dst += 4) {
            // BMP keeps its channels as blue, green, red, alpha, so red and blue change places.
            dst[0] = char(src[2]);
            dst[1] = char(src[1]);
            dst[2] = char(src[0]);
            dst[3] = char(alpha ? src[3] : 255);
        }
        if (!sink(row)) return false;
    }
    return true;
}

// Any picture file the picture library reads, as pixels.
std::optional<RgbaImage> decode_with_pixbuf(std::string_view bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    std::optional<RgbaImage> out;
    // The pixels are copied out here, before the loader that owns the pixbuf is released.
    if (ok)
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) out = pixbuf_to_rgba(pb);
    g_object_unref(loader);
    return out;
}

std::optional<std::string> encode_picture(GdkPixbuf* pb, const char* format) {
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pb, &buffer, &size, format, nullptr, nullptr)) return std::nullopt;
    // Copied by size, since encoded pictures contain zero bytes. The buffer belongs to GLib and is
    // freed with `g_free`.
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

// Every picture type GdkPixbuf can write, PNG first: (mime type, format name).
std::vector<std::pair<std::string, std::string>> writable_picture_types() {
    // PNG is entered by hand to hold first place; the search below then skips it when the library
    // lists it. If two formats share a type, the first one listed is kept.
    std::vector<std::pair<std::string, std::string>> out{{"image/png", "png"}};
    GSList* formats = gdk_pixbuf_get_formats();
    for (GSList* f = formats; f; f = f->next) {
        auto* format = static_cast<GdkPixbufFormat*>(f->data);
        if (!gdk_pixbuf_format_is_writable(format)) continue;
        gchar* name = gdk_pixbuf_format_get_name(format);
        gchar** mimes = gdk_pixbuf_format_get_mime_types(format);
        for (gchar** m = mimes; m && *m; ++m) {
            std::string mime = *m;
            bool known = std::any_of(out.begin(), out.end(), [&](auto& p) { return p.first == mime; });
            if (!known && mime.rfind("image/", 0) == 0) out.emplace_back(mime, name);
        }
        g_strfreev(mimes);
        g_free(name);
    }
    // Only the list is freed here; the formats in it belong to GdkPixbuf.
    g_slist_free(formats);
    return out;
}

}  // namespace

const std::vector<std::string>& known_picture_types() {
    // Built on the first call and kept, so the returned reference stays valid. Unlike
    // `writable_picture_types`, it also takes formats that can only be read.
    static const std::vector<std::string> types = [] {
        std::vector<std::string> out{"image/png"};
        GSList* formats = gdk_pixbuf_get_formats();
        for (GSList* f = formats; f; f = f->next) {
            gchar** mimes = gdk_pixbuf_format_get_mime_types(static_cast<GdkPixbufFormat*>(f->data));
            for (gchar** m = mimes; m && *m; ++m) {
                std::string mime = *m;
                if (mime.rfind("image/", 0) == 0 && std::find(out.begin(), out.end(), mime) == out.end())
                    out.push_back(mime);
            }
            g_strfreev(mimes);
        }
        g_slist_free(formats);
        return out;
    }();
    return types;
}

// A size that cannot be found out, even because the temporary file failed, counts as unreadable,
// so `first_usable_picture` goes on to the next type.
OfferedPicture check_offered_picture(const std::string& bytes) {
    if (bytes.empty()) return OfferedPicture::unreadable;
    auto size = stated_picture_size(bytes);
    if (!size) return OfferedPicture::unreadable;
    return within_picture_bound(size->first, size->second) ? OfferedPicture::usable : OfferedPicture::too_large;
}

std::optional<std::string> first_usable_picture(std::size_t count,
                                                const std::function<std::optional<std::string>(std::size_t)>& ask) {
    // Types are asked for one at a time, and none after the decision: if type 0 has no answer,
    // type 1 is unreadable and type 2 is usable, type 3 is never requested.
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::string> bytes = ask(i);
        if (!bytes) continue;
        const OfferedPicture check = check_offered_picture(*bytes);
        if (check == OfferedPicture::unreadable) continue;
        if (check == OfferedPicture::too_large) return std::nullopt;
        return bytes;
    }
    return std::nullopt;
}

std::optional<std::string> picture_as_bmp(const std::optional<std::string>& encoded) {
    if (!encoded) return std::nullopt;
    std::string bmp;
    // This sink never stops the stream, so a failure here means the picture could not be decoded.
    if (!picture_to_bmp(*encoded, [&](std::string_view piece) {
            bmp += piece;
            return true;
        }))
        return std::nullopt;
    return bmp;
}

// When decoding fails the sink is never called. When the sink itself stops, it has already been
// given the header or some rows.
bool picture_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink) {
    GdkPixbuf* pb = decode_picture(encoded);
    if (!pb) return false;
    bool ok = stream_bmp(pb, sink);
    g_object_unref(pb);
    return ok;
}

Outcome picture_offers(std::string_view bmp, std::vector<SelectionOffer>& offers) {
    // Our own files first; any other BMP (palette, run-length, 16-bit) the picture
    // library reads.
    auto image = decode_bmp(bmp);
    if (!image) image = decode_with_pixbuf(bmp);
    if (!image) return Outcome::failure(os_error_text(kErrorInvalidParameter));
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, int(image->width), int(image->height));
    if (!pb) return Outcome::failure(os_error_text(kErrorNotEnoughMemory));
    guchar* pixels = gdk_pixbuf_get_pixels(pb);
    int stride = gdk_pixbuf_get_rowstride(pb);
    for (std::uint32_t y = 0; y < image->height; ++y)
        std::memcpy(pixels + std::size_t(y) * std::size_t(stride), image->rgba.data() + std::size_t(y) * image->width * 4,
                    std::size_t(image->width) * 4);
    // PNG is encoded before `offers` is touched, so each failure leaves the caller's list as it
    // was.
    auto png = encode_picture(pb, "png");
    if (!png) {
        g_object_unref(pb);
        return Outcome::failure(os_error_text(kErrorNotEnoughMemory));
    }
    // The pixbuf lives as long as the offers that may still encode it.
    std::shared_ptr<GdkPixbuf> shared(pb, [](GdkPixbuf* p) { g_object_unref(p); });
    offers.clear();
    for (auto& [mime, format] : writable_picture_types()) {
        if (mime == "image/png") {
            offers.push_back({mime, "", *png, {}});
            continue;
        }
        std::string name = format;
        // Each closure holds a share of the pixbuf and its own copy of the format name, as the
        // list being looped over is gone after the loop. A failed encoding returns nothing, which
        // refuses that request.
        offers.push_back({mime, "", "", [shared, name]() { return encode_picture(shared.get(), name.c_str()); }});
    }
    return Outcome::success();
}

}  // namespace tov::platform
