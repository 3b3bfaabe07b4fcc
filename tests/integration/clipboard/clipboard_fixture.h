// The fixture of the X11 clipboard tests: the real clipboard, foreground lookup and
// key sender behind a fake application handle, and xclip as the other application.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>

#include "core/bmp_image.h"
#include "core/clipboard_watcher.h"
#include "core/clipboard_write.h"
#include "integration/clipboard/x11_test_support.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_foreground_app.h"
#include "platform/x11/x11_key_sender.h"
#include "support/fake_app_handle.h"
#include "support/picture_files.h"

namespace tov::testing {

// Paste threads outlive the test that started them by a moment; their key sender lives
// for the whole program.
inline platform::X11KeySender& shared_key_sender() {
    static platform::X11KeySender keys;
    return keys;
}

struct ClipboardTest : ::testing::Test {
    FakeAppHandle app;
    platform::X11Clipboard clipboard;
    platform::X11ForegroundApp foreground;
    WatcherMemory memory;
    std::vector<Child> children;
    std::filesystem::path scratch;

    void SetUp() override {
        app.clipboard_impl = &clipboard;
        app.foreground_impl = &foreground;
        app.key_sender_impl = &shared_key_sender();
        scratch = app.root / "scratch";
        std::filesystem::create_directories(scratch);
    }
    void TearDown() override {
        // Let a paste thread finish its keystroke before its window goes.
        poll_until([this] { return app.own_run_parts.pastes->sending.load() == 0; });
    }

    // xclip takes the clipboard with these bytes under one target and serves it.
    void xclip_copy(const std::string& bytes, const std::string& target = "UTF8_STRING") {
        auto file = scratch / ("copy" + std::to_string(children.size()));
        write_bytes(file, bytes);
        children.push_back(spawn({"xclip", "-quiet", "-selection", "clipboard", "-t", target, "-i", file.string()}, false));
    }
    std::string xclip_read(const std::string& target = "UTF8_STRING") {
        return run_output({"xclip", "-o", "-selection", "clipboard", "-t", target});
    }

    // Runs watcher passes until one ends with the wanted outcome.
    bool pass_until(PassOutcome wanted) {
        return poll_until([&] { return clipboard_watch_pass(app, memory) == wanted; });
    }
    // Passes until one finds nothing new since the content was read (the notice of a
    // new owner may come after the pass that read it); false when one of them recorded.
    bool settles_without_recording() {
        for (int i = 0; i < 50; ++i) {
            PassOutcome o = clipboard_watch_pass(app, memory);
            if (o == PassOutcome::Added || o == PassOutcome::Recopied) return false;
            if (o == PassOutcome::Idle) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    std::vector<ClipItem> history() {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        return app.shared.state.history.items();
    }
    std::string last_text() {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        return app.shared.state.last_text;
    }
};

// An opaque picture of noise: large enough that it travels in INCR chunks.
inline RgbaImage noise_picture(std::uint32_t w, std::uint32_t h, unsigned seed) {
    std::mt19937 rng(seed);
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.rgba.resize(std::size_t(w) * h * 4);
    for (std::size_t i = 0; i < img.rgba.size(); ++i) img.rgba[i] = (i % 4 == 3) ? 255 : std::uint8_t(rng());
    return img;
}

// Decodes any picture file with GdkPixbuf's own loaders (PNG, BMP), as RGBA.
inline std::optional<RgbaImage> decode_with_pixbuf(const std::string& bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
    std::optional<RgbaImage> out;
    GdkPixbuf* pb = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (pb) {
        RgbaImage img;
        img.width = std::uint32_t(gdk_pixbuf_get_width(pb));
        img.height = std::uint32_t(gdk_pixbuf_get_height(pb));
        int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
        const guchar* px = gdk_pixbuf_read_pixels(pb);
        img.rgba.resize(std::size_t(img.width) * img.height * 4);
        for (std::uint32_t y = 0; y < img.height; ++y)
            for (std::uint32_t x = 0; x < img.width; ++x) {
                const guchar* p = px + std::size_t(y) * std::size_t(stride) + std::size_t(x) * std::size_t(n);
                std::uint8_t* q = img.rgba.data() + (std::size_t(y) * img.width + x) * 4;
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                q[3] = n == 4 ? p[3] : guchar(255);
            }
        out = std::move(img);
    }
    g_object_unref(loader);
    return out;
}

inline std::string encode_png(const RgbaImage& img) {
    GdkPixbuf* pb = gdk_pixbuf_new_from_data(img.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, int(img.width),
                                             int(img.height), int(img.width * 4), nullptr, nullptr);
    gchar* buf = nullptr;
    gsize size = 0;
    gdk_pixbuf_save_to_buffer(pb, &buf, &size, "png", nullptr, nullptr);
    std::string out(buf, size);
    g_free(buf);
    g_object_unref(pb);
    return out;
}

}  // namespace tov::testing
