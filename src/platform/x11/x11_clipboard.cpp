#include "platform/x11/x11_clipboard.h"

#include <X11/Xatom.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/bmp_image.h"
#include "core/capture_bounds.h"
#include "core/os_error_text.h"
#include "core/text_from_bytes.h"
#include "platform/file_uri.h"
#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_selection_server.h"
#include "platform/x11/x11_selection_watch.h"

namespace tov::platform {

namespace {

const char* const kUriList = "text/uri-list";
const char* const kGnomeFiles = "x-special/gnome-copied-files";
const char* const kSecretHint = "x-kde-passwordManagerHint";

// Pictures above this many pixels are not taken from the clipboard: decoding one costs
// gigabytes and minutes (8000 x 8000 still passes).
constexpr std::uint64_t kMaxPicturePixels = 64'000'000;

bool within_picture_bound(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

std::string latin1_to_utf8(std::string_view in) {
    std::string out;
    for (char ch : in) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out.push_back(ch);
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// ICCCM's STRING is Latin-1: characters outside it become "?".
std::string utf8_to_latin1(std::string_view in) {
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        auto c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
        } else if ((c >> 5) == 6 && i + 1 < in.size()) {
            unsigned cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3F);
            out.push_back(cp < 0x100 ? static_cast<char>(cp) : '?');
            i += 2;
        } else {
            out.push_back('?');
            ++i;
            while (i < in.size() && (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80) ++i;
        }
    }
    return out;
}

std::string cut_at_nul(std::string s) {
    auto nul = s.find('\0');
    if (nul != std::string::npos) s.resize(nul);
    return s;
}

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
        const guchar* src = pixels + std::size_t(y) * std::size_t(stride);
        std::uint8_t* dst = img.rgba.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x, src += channels, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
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
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += std::size_t(n);
    }
    std::optional<std::pair<std::uint64_t, std::uint64_t>> out;
    if (done == bytes.size()) {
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
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    // The bytes go in by pieces and stop at the piece whose header states too large a size.
    bool too_large = false;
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
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    GdkPixbuf* out = nullptr;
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
    const auto w = std::uint32_t(gdk_pixbuf_get_width(pb)), h = std::uint32_t(gdk_pixbuf_get_height(pb));
    const int channels = gdk_pixbuf_get_n_channels(pb);
    const std::size_t stride = std::size_t(gdk_pixbuf_get_rowstride(pb));
    const bool alpha = gdk_pixbuf_get_has_alpha(pb);
    const guchar* pixels = gdk_pixbuf_read_pixels(pb);
    if (!sink(bmp_header(w, h))) return false;
    std::string row(std::size_t(w) * 4, '\0');
    for (std::uint32_t y = h; y-- > 0;) {
        const guchar* src = pixels + std::size_t(y) * stride;
        char* dst = row.data();
        for (std::uint32_t x = 0; x < w; ++x, src += channels, dst += 4) {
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
    if (ok)
        if (GdkPixbuf* pb = gdk_pixbuf_loader_get_pixbuf(loader)) out = pixbuf_to_rgba(pb);
    g_object_unref(loader);
    return out;
}

std::optional<std::string> encode_picture(GdkPixbuf* pb, const char* format) {
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pb, &buffer, &size, format, nullptr, nullptr)) return std::nullopt;
    std::string out(buffer, size);
    g_free(buffer);
    return out;
}

// Every picture type GdkPixbuf reads, PNG first: the types asked for first.
const std::vector<std::string>& known_picture_types() {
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

// Every picture type GdkPixbuf can write, PNG first: (mime type, format name).
std::vector<std::pair<std::string, std::string>> writable_picture_types() {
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
    g_slist_free(formats);
    return out;
}

}  // namespace

struct X11Clipboard::Impl {
    std::mutex read_mutex;
    X11SelectionReader reader;
    X11SelectionServer server;
    X11SelectionWatch watch;

    // The bounds of the watcher's pass (begin_reads), and of the read under way: those of
    // the pass when the read began within it.
    std::optional<std::chrono::steady_clock::time_point> pass_deadline;
    std::optional<std::uint64_t> pass_changes;
    std::optional<std::chrono::steady_clock::time_point> read_deadline;
    std::optional<std::uint64_t> read_changes;
    // The owner left a request of this read unanswered: it is asked nothing more now.
    bool unanswered = false;

    // Every read begins here, under the read mutex.
    void start_read() {
        unanswered = false;
        read_deadline.reset();
        read_changes.reset();
        if (pass_deadline && std::chrono::steady_clock::now() < *pass_deadline) {
            read_deadline = pass_deadline;
            read_changes = pass_changes;
        }
    }

    // One request to the owner, within the bounds of the read; nothing past them, and
    // once the clipboard has changed (what is asked for is no longer on it).
    std::optional<SelectionData> ask(Atom target) {
        if (unanswered) return std::nullopt;
        auto total = kMaxTransferTime;
        if (read_deadline) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*read_deadline -
                                                                              std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            total = std::min(total, left);
        }
        if (read_changes && watch.changes() != read_changes) return std::nullopt;
        auto out = reader.convert(target, kOwnerAnswerTime, total);
        if (!out && reader.last_unanswered()) unanswered = true;
        return out;
    }

    // The TARGETS the owner offers; nothing when it does not answer TARGETS.
    std::optional<std::vector<Atom>> targets() {
        auto answer = ask(reader.atom("TARGETS"));
        if (!answer || answer->format != 32) return std::nullopt;
        std::vector<Atom> out;
        out.reserve(answer->items.size());
        for (unsigned long v : answer->items) out.push_back(static_cast<Atom>(v));
        return out;
    }

    // The picture types to ask for, as atoms: names are asked of the first few hundred
    // types only and the known ones are found by their atoms, so that a list of a
    // million types costs no million requests.
    std::vector<Atom> picture_targets(const std::vector<Atom>& targets) {
        const auto& known = known_picture_types();
        std::unordered_map<Atom, std::string> known_atoms;
        for (const auto& type : known) known_atoms.emplace(reader.atom(type.c_str()), type);
        const std::size_t head = std::min(targets.size(), kMaxTargetsConsidered);
        std::vector<Atom> looked(targets.begin(), targets.begin() + long(head));
        std::vector<std::string> offered = reader.atom_names(looked);
        std::unordered_map<std::string, Atom> by_name;
        for (std::size_t i = 0; i < head; ++i) by_name.emplace(offered[i], looked[i]);
        for (std::size_t i = head; i < targets.size(); ++i) {
            auto found = known_atoms.find(targets[i]);
            if (found != known_atoms.end() && by_name.emplace(found->second, targets[i]).second)
                offered.push_back(found->second);
        }
        std::vector<Atom> out;
        for (const auto& type : picture_types_to_ask(offered, known)) out.push_back(by_name.at(type));
        return out;
    }

    bool offers(const std::vector<Atom>& targets, const char* name) {
        Atom a = reader.atom(name);
        return std::find(targets.begin(), targets.end(), a) != targets.end();
    }

    bool offers_files(const std::optional<std::vector<Atom>>& targets) {
        return targets && (offers(*targets, kUriList) || offers(*targets, kGnomeFiles));
    }

    // The list last reported for a file name with a line break: said once, not at
    // every read of the same list.
    std::string reported_line_break_list;

    void report_line_breaks(std::size_t left_out, const std::string& list) {
        if (left_out == 0 || list == reported_line_break_list) return;
        reported_line_break_list = list;
        std::fprintf(stderr, "tovarine: a copied file list names %zu file(s) whose name holds a line break; "
                             "they are left out of the history\n", left_out);
        std::fflush(stderr);
    }

    std::vector<std::string> files_locked(const std::vector<Atom>& targets) {
        if (offers(targets, kUriList)) {
            auto data = ask(reader.atom(kUriList));
            if (data && data->format == 8) {
                std::size_t left_out = 0;
                auto paths = parse_uri_list(data->bytes, &left_out);
                report_line_breaks(left_out, data->bytes);
                if (!paths.empty()) return paths;
            }
        }
        if (offers(targets, kGnomeFiles)) {
            auto data = ask(reader.atom(kGnomeFiles));
            if (data && data->format == 8) {
                std::size_t left_out = 0;
                auto paths = parse_gnome_copied_files(data->bytes, &left_out);
                report_line_breaks(left_out, data->bytes);
                return paths;
            }
        }
        return {};
    }

    std::optional<std::string> text_locked(const std::optional<std::vector<Atom>>& targets) {
        // A file list of local paths is taken as files, not as the text that comes with
        // it; a list of web or remote addresses is recorded as its text.
        if (offers_files(targets) && !files_locked(*targets).empty()) return std::nullopt;
        const char* order[] = {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain", "STRING"};
        for (const char* name : order) {
            if (targets && !offers(*targets, name)) continue;
            // An owner that does not answer TARGETS is asked for the common text types.
            if (!targets && std::strcmp(name, "UTF8_STRING") != 0 && std::strcmp(name, "STRING") != 0) continue;
            auto data = ask(reader.atom(name));
            if (!data || data->format != 8) continue;
            std::string text = data->type == XA_STRING ? latin1_to_utf8(data->bytes) : text_from_bytes(data->bytes);
            return cut_at_nul(std::move(text));
        }
        return std::nullopt;
    }
};

X11Clipboard::X11Clipboard() : impl_(std::make_unique<Impl>()) {}
X11Clipboard::~X11Clipboard() = default;

void X11Clipboard::begin_reads(std::chrono::steady_clock::time_point deadline) {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->pass_deadline = deadline;
    impl_->pass_changes = impl_->watch.changes();
}

bool X11Clipboard::last_read_unanswered() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    return impl_->unanswered;
}

std::optional<std::string> X11Clipboard::read_text() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    if (!impl_->reader.open() || impl_->reader.owner() == None) return std::nullopt;
    auto targets = impl_->targets();
    // An owner that left TARGETS unanswered is not asked for anything else now.
    if (impl_->unanswered) return std::nullopt;
    return impl_->text_locked(targets);
}

std::vector<std::string> X11Clipboard::read_files() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    auto& r = impl_->reader;
    if (!r.open() || r.owner() == None) return {};
    auto targets = impl_->targets();
    if (!targets) return {};
    return impl_->files_locked(*targets);
}

std::optional<std::string> X11Clipboard::read_image_bmp() {
    auto encoded = read_image_encoded();
    if (!encoded) return std::nullopt;
    std::string bmp;
    if (!convert_image_to_bmp(*encoded, [&](std::string_view piece) {
            bmp += piece;
            return true;
        }))
        return std::nullopt;
    return bmp;
}

bool X11Clipboard::convert_image_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink) {
    GdkPixbuf* pb = decode_picture(encoded);
    if (!pb) return false;
    bool ok = stream_bmp(pb, sink);
    g_object_unref(pb);
    return ok;
}

std::optional<std::string> X11Clipboard::read_image_encoded() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    auto& r = impl_->reader;
    if (!r.open() || r.owner() == None) return std::nullopt;
    auto targets = impl_->targets();
    if (!targets) return std::nullopt;
    for (Atom target : impl_->picture_targets(*targets)) {
        // Past the bounds of the read, or once the clipboard changed, this asks nothing.
        auto data = impl_->ask(target);
        if (!data || data->format != 8 || data->bytes.empty()) continue;
        // Only the header is read here: the pixels are made later, off the watcher's pass.
        auto size = stated_picture_size(data->bytes);
        if (!size) continue;  // not a picture the library reads
        // The same picture in another type is just as large.
        if (!within_picture_bound(size->first, size->second)) return std::nullopt;
        return std::move(data->bytes);
    }
    return std::nullopt;
}

bool X11Clipboard::has_secret_hint() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    auto& r = impl_->reader;
    if (!r.open() || r.owner() == None) return false;
    auto targets = impl_->targets();
    if (!targets || !impl_->offers(*targets, kSecretHint)) return false;
    auto data = impl_->ask(r.atom(kSecretHint));
    return data && data->format == 8 && cut_at_nul(data->bytes) == "secret";
}

std::optional<std::uint64_t> X11Clipboard::change_count() { return impl_->watch.changes(); }

void X11Clipboard::wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) {
    impl_->watch.wait(seen, limit);
}

std::optional<std::string> X11Clipboard::content_identity() {
    std::lock_guard<std::mutex> lock(impl_->read_mutex);
    impl_->start_read();
    auto& r = impl_->reader;
    if (!r.open()) return std::nullopt;
    Window owner = r.owner();
    if (owner == None) return std::nullopt;
    std::string id = std::to_string(owner);
    // The owner's time of taking the clipboard tells two copies of one application
    // apart; owners that do not give it are told apart by their text.
    auto stamp = impl_->ask(r.atom("TIMESTAMP"));
    if (stamp && stamp->format == 32 && !stamp->items.empty() && stamp->items[0] != 0) {
        id += '@';
        id += std::to_string(stamp->items[0]);
    } else {
        std::uint64_t h = 0;
        for (char c : impl_->text_locked(impl_->targets()).value_or(std::string()))
            h = h * 31 + static_cast<unsigned char>(c);
        id += '#';
        id += std::to_string(h);
    }
    return id;
}

Outcome X11Clipboard::write_text(const std::string& text) {
    std::vector<SelectionOffer> offers;
    offers.push_back({"UTF8_STRING", "", text, {}});
    offers.push_back({"text/plain;charset=utf-8", "", text, {}});
    offers.push_back({"TEXT", "UTF8_STRING", text, {}});
    offers.push_back({"STRING", "STRING", utf8_to_latin1(text), {}});
    offers.push_back({"text/plain", "", text, {}});
    if (!impl_->server.own(std::move(offers)))
        return Outcome::failure("Failed to write the clipboard: it could not be taken over");
    return Outcome::success();
}

Outcome X11Clipboard::write_files(const std::vector<std::string>& paths) {
    std::vector<SelectionOffer> offers;
    offers.push_back({kUriList, "", make_uri_list(paths), {}});
    offers.push_back({kGnomeFiles, "", make_gnome_copied_files(paths), {}});
    // A text field given the copy gets the paths, one a line.
    std::string text;
    for (const auto& p : paths) text += (text.empty() ? "" : "\n") + p;
    offers.push_back({"UTF8_STRING", "", text, {}});
    offers.push_back({"text/plain;charset=utf-8", "", text, {}});
    offers.push_back({"TEXT", "UTF8_STRING", text, {}});
    offers.push_back({"STRING", "STRING", utf8_to_latin1(text), {}});
    offers.push_back({"text/plain", "", text, {}});
    if (!impl_->server.own(std::move(offers))) return Outcome::failure("OpenClipboard failed");
    return Outcome::success();
}

Outcome X11Clipboard::write_image_bmp(std::string_view bmp) {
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
    auto png = encode_picture(pb, "png");
    if (!png) {
        g_object_unref(pb);
        return Outcome::failure(os_error_text(kErrorNotEnoughMemory));
    }
    // The pixbuf lives as long as the offers that may still encode it.
    std::shared_ptr<GdkPixbuf> shared(pb, [](GdkPixbuf* p) { g_object_unref(p); });
    std::vector<SelectionOffer> offers;
    for (auto& [mime, format] : writable_picture_types()) {
        if (mime == "image/png") {
            offers.push_back({mime, "", *png, {}});
            continue;
        }
        std::string name = format;
        offers.push_back({mime, "", "", [shared, name]() { return encode_picture(shared.get(), name.c_str()); }});
    }
    if (!impl_->server.own(std::move(offers))) return Outcome::failure(os_error_text(kErrorAccessDenied));
    return Outcome::success();
}

unsigned long X11Clipboard::serving_window() { return impl_->server.window(); }

}  // namespace tov::platform
