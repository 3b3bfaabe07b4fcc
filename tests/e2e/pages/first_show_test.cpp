// The first show after start, asked for before the page has its list: the window is mapped
// once the page is ready, and its first drawn frame holds the list. The screen is read
// straight from the X server, every few milliseconds from the moment the window is mapped.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "pages_fixture.h"

// After the test framework: Xlib's macros would otherwise clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tov::e2e {
namespace {

// The newest entry: a bar of full blocks, a wide run of light pixels in the first row.
const std::string kBar = [] {
    std::string bar;
    for (int i = 0; i < 16; ++i) bar += "\xe2\x96\x88";
    return bar + " newest";
}();

void write_history(const std::filesystem::path& file, int entries) {
    std::filesystem::create_directories(file.parent_path());
    nlohmann::json list = nlohmann::json::array();
    for (int i = 0; i < entries; ++i) {
        std::string text = i + 1 == entries ? kBar : "entry " + std::to_string(i) + " of a history copied earlier";
        list.push_back({{"id", i + 1}, {"text", text}, {"pinned", false}, {"created_at", 1700000000 + i}, {"tags", nlohmann::json::array()}});
    }
    std::ofstream(file) << list.dump();
}

// The program's history window as an X window, mapped or not.
std::optional<Window> history_window_id(pid_t pid) {
    std::istringstream ids(command_output("xdotool search --pid " + std::to_string(pid) + " --name '^Tovarine$' 2>/dev/null"));
    std::string id;
    while (std::getline(ids, id))
        if (!id.empty() && command_output("xdotool getwindowname " + id + " 2>/dev/null") == std::string(kHistoryTitle) + "\n")
            return static_cast<Window>(std::stoul(id));
    return std::nullopt;
}

struct Frame {
    int painted = 0;    // pixels of the window that are visibly not black
    int bar = 0;        // light pixels where the first row's text starts
    int bar_shown = 0;  // pixels there that stand out from the panel as text does, even
                        // while the whole panel still fades in
    double at_ms = 0;   // since the window was first seen mapped
};

bool in_bar(int px, int py) { return px >= 16 && px < 316 && py >= 100 && py < 150; }

// What the screen shows of the window now, or nothing once it is not viewable.
std::optional<Frame> read_frame(Display* display, Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    Frame frame;
    auto level = [&](int px, int py, int* r, int* g, int* b) {
        unsigned long p = XGetPixel(image, px, py);
        *r = int((p >> 16) & 0xff), *g = int((p >> 8) & 0xff), *b = int(p & 0xff);
        return *r + *g + *b;
    };
    // A pixel counts as drawn from the level at which text stands out from the black ground.
    constexpr int kVisible = 36;
    long panel_sum = 0, panel_count = 0;
    for (int py = 0; py < a.height; py += 2)
        for (int px = 0; px < a.width; px += 2) {
            int r, g, b;
            const int sum = level(px, py, &r, &g, &b);
            if (sum > kVisible) ++frame.painted;
            if (in_bar(px, py)) {
                if (r > 180 && g > 180 && b > 180) ++frame.bar;
            } else {
                panel_sum += sum;
                ++panel_count;
            }
        }
    // The panel and its list fade in together: the list is there when its text is several
    // times as light as the window around it on average, whatever the panel's opacity at
    // that moment. The average takes every pixel, the panel's dark ground included: early
    // in the fade that ground is still black while the text already shows.
    const long panel_level = panel_count ? panel_sum / panel_count : 0;
    for (int py = 100; py < 150 && py < a.height; py += 2)
        for (int px = 16; px < 316 && px < a.width; px += 2) {
            int r, g, b;
            if (level(px, py, &r, &g, &b) > std::max<long>(kVisible, 4 * panel_level)) ++frame.bar_shown;
        }
    XDestroyImage(image);
    return frame;
}

TEST(FirstShow, AskedForAtStartTheWindowAppearsWithItsList) {
    ProgramProcess program;
    write_history(program.data_folder() / "history.json", 20000);
    program.start();
    std::optional<Window> window;
    // The window exists (hidden) as soon as the shell has made it, long before its page
    // has loaded: a second start asks the first for it then.
    ASSERT_TRUE(wait_until([&] { return (window = history_window_id(program.pid())).has_value(); }, 30s))
        << program_log(program);
    ProgramProcess second;
    second.home = program.home;
    second.start();
    ASSERT_TRUE(second.wait_for_exit(20s).has_value()) << program_log(second);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::vector<Frame> frames;
    auto mapped_at = std::chrono::steady_clock::now();
    const auto deadline = mapped_at + 30s;
    bool seen_mapped = false;
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<Frame> frame = read_frame(display, *window);
        if (frame && !seen_mapped) {
            seen_mapped = true;
            mapped_at = std::chrono::steady_clock::now();
        }
        if (frame) {
            frame->at_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - mapped_at).count();
            frames.push_back(*frame);
            if (frame->bar >= 300 || frame->at_ms > 10000) break;
        }
        std::this_thread::sleep_for(3ms);
    }
    XCloseDisplay(display);
    ASSERT_TRUE(seen_mapped) << "the window was never shown\n" << program_log(program);

    // Every frame the user could have seen: until the list is there, nothing of the window
    // is drawn (no panel without its rows; while the panel fades in, its rows fade in with
    // it). And the window is not mapped before its page is
    // ready: a window shown at once sat unpainted for the whole page load (about a second
    // with this history, several on a busy machine), where one paint of a ready page takes
    // a fraction of that.
    std::ostringstream seen;
    for (const Frame& f : frames)
        seen << f.at_ms << " ms: " << f.painted << " painted, " << f.bar << " bar, " << f.bar_shown << " bar shown\n";
    ASSERT_GE(frames.back().bar, 300) << "the list never appeared\n" << seen.str() << program_log(program);
    const int area_samples = 400 / 2 * 600 / 2;
    const auto drawn_without_list = std::count_if(frames.begin(), frames.end() - 1,
                                                  [&](const Frame& f) {
                                                      return f.painted >= area_samples / 20 && f.bar_shown < 150;
                                                  });
    EXPECT_EQ(drawn_without_list, 0) << "frames drawn without the list\n" << seen.str();
    EXPECT_LT(frames.back().at_ms, 1000) << "the window was shown long before its page could draw\n" << seen.str();
}

}  // namespace
}  // namespace tov::e2e
