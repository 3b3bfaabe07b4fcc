// A large picture copied (xclip, image/png) -> entry stored, with the watcher waiting
// and passing as in the program on the real X11 clipboard: the time, the growth of the
// process's peak memory (the stored BMP of an 8000 x 8000 picture is 256 MB), the bytes
// written to images/, and how soon a text copied while the picture is stored is
// recorded. Then five such pictures copied in a row. TOV_BENCH_SHORT=1: 1000 x 1000.
// Needs $DISPLAY; prints figures, asserts nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "core/clipboard_watcher.h"
#include "platform/x11/x11_clipboard.h"
#include "platform/x11/x11_foreground_app.h"
#include "support/fake_app_handle.h"
#include "support/plain_png.h"
#include "watcher_thread.h"
#include "xclip_children.h"

namespace {

using Clock = std::chrono::steady_clock;

double peak_mb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

std::uint64_t folder_bytes(const std::filesystem::path& dir) {
    std::uint64_t n = 0;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(dir, ec)) n += e.is_regular_file() ? e.file_size() : 0;
    return n;
}

}  // namespace

int main() {
    if (!std::getenv("DISPLAY")) {
        std::printf("picture_copy: no display\n");
        return 0;
    }
    const bool short_run = std::getenv("TOV_BENCH_SHORT") && std::string(std::getenv("TOV_BENCH_SHORT")) == "1";
    const std::uint32_t side = short_run ? 1000 : 8000;
    const int in_a_row = short_run ? 2 : 5;

    tov::testing::FakeAppHandle app;
    tov::platform::X11Clipboard clipboard;
    tov::platform::X11ForegroundApp foreground;
    app.clipboard_impl = &clipboard;
    app.foreground_impl = &foreground;
    auto entries = [&] {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        return app.shared.state.history.items().size();
    };
    auto has_text = [&](const std::string& text) {
        std::lock_guard<std::mutex> lock(app.shared.mutex);
        for (auto& item : app.shared.state.history.items())
            if (item.text == text) return true;
        return false;
    };
    auto wait_until = [](const auto& condition, std::chrono::seconds limit) {
        auto end = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    };

    // The pictures, written before anything is measured (RGBA, one colour each).
    std::vector<std::string> files;
    std::size_t png_bytes = 0;
    for (int i = 0; i <= in_a_row; ++i) {
        std::string png = tov::testing::plain_png(side, side, 4, static_cast<unsigned char>(10 + i));
        png_bytes = png.size();
        files.push_back((app.root / ("picture" + std::to_string(i) + ".png")).string());
        std::ofstream(files.back(), std::ios::binary) << png;
    }

    tov::WatcherMemory memory;
    tov::bench::WatcherThread watcher(app, memory);
    std::vector<pid_t> children;
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const double base = peak_mb();

    // One picture, and a text copied 300 ms after it.
    auto start = Clock::now();
    children.push_back(tov::bench::start_xclip(files[0], "image/png"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto file = (app.root / "text").string();
    std::ofstream(file) << "a text copied while a picture is stored";
    auto text_start = Clock::now();
    children.push_back(tov::bench::start_xclip(file, "UTF8_STRING"));
    double text_ms = -1;
    if (wait_until([&] { return has_text("a text copied while a picture is stored"); }, std::chrono::seconds(120)))
        text_ms = std::chrono::duration<double, std::milli>(Clock::now() - text_start).count();
    bool one = wait_until([&] { return entries() >= 2; }, std::chrono::seconds(120));
    double picture_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double stored_mb = (54.0 + 4.0 * side * side) / (1024.0 * 1024.0);
    std::printf("%u x %u PNG (%zu KB) -> entry stored: %s %.0f ms; peak memory growth %.0f MB (stored picture %.0f MB, "
                "target <= %.0f MB); images/ holds %.0f MB\n",
                side, side, png_bytes / 1024, one ? "" : "not within", picture_ms, peak_mb() - base, stored_mb,
                1.5 * stored_mb, double(folder_bytes(*tov::images_dir(app))) / (1024.0 * 1024.0));
    std::printf("a text copied 300 ms after that picture -> entry stored: %.0f ms\n", text_ms);
    std::fflush(stdout);

    // More pictures in a row, 200 ms apart.
    const std::size_t before = entries();
    start = Clock::now();
    for (int i = 1; i <= in_a_row; ++i) {
        children.push_back(tov::bench::start_xclip(files[std::size_t(i)], "image/png"));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    bool all = wait_until([&] { return entries() >= before + std::size_t(in_a_row); }, std::chrono::seconds(300));
    std::printf("%d pictures of %u x %u copied 200 ms apart -> %s%zu entries stored in %.0f ms; peak memory growth %.0f MB\n",
                in_a_row, side, side, all ? "" : "only ", entries() - before,
                std::chrono::duration<double, std::milli>(Clock::now() - start).count(), peak_mb() - base);
    std::fflush(stdout);

    watcher.stop_watcher();
    tov::bench::stop_children(children);
    return 0;
}
