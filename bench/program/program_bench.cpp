// The real program (release build) under Xvfb with openbox, measured as a user meets it:
// the shortcut pressed through XTest, the screen read back with XGetImage. Prints the
// figures (median and worst); asserts nothing.
//
// "Drawn" is seen on the screen's pixels: the newest entry of each show is a marker row of
// full blocks, long and short by turns, so the current list is told from the previous
// opening's rows. TOV_BENCH_SHORT=1 makes one short round on small data; TOV_BENCH_ONLY
// (shows or large) runs one half, (starts, search, idle, later, copy or curve) one block; TOV_BENCH_SESSIONS sets the idle sessions.
// Before the X headers, whose macros (Success, None, Status) clash with it.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "../clipboard/xclip_children.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool short_run() {
    const char* v = std::getenv("TOV_BENCH_SHORT");
    return v && std::string(v) == "1";
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::string figures(std::vector<double> v) {
    if (v.empty()) return "no samples";
    std::sort(v.begin(), v.end());
    char out[128];
    std::snprintf(out, sizeof out, "median %.0f ms, worst %.0f ms (%zu runs)", v[v.size() / 2], v.back(), v.size());
    return out;
}

// Full blocks: a solid bar in the row, long or short.
std::string marker(bool long_bar, int n) {
    std::string bar;
    for (int i = 0; i < (long_bar ? 16 : 8); ++i) bar += "\xe2\x96\x88";
    return bar + " " + std::to_string(n);
}

// ---- the screen ----

struct Screen {
    Display* display = XOpenDisplay(nullptr);
    Window root = display ? DefaultRootWindow(display) : 0;
    // The screen is read through shared memory: a copy over the socket of the whole
    // screen at every poll would keep the X server busy and delay what is measured.
    XShmSegmentInfo shm{};
    XImage* shm_image = nullptr;

    Screen() {
        if (!display || !XShmQueryExtension(display)) return;
        XWindowAttributes a;
        XGetWindowAttributes(display, root, &a);
        shm_image = XShmCreateImage(display, a.visual, static_cast<unsigned>(a.depth), ZPixmap, nullptr, &shm,
                                    static_cast<unsigned>(a.width), static_cast<unsigned>(a.height));
        if (!shm_image) return;
        shm.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(shm_image->bytes_per_line) * shm_image->height,
                           IPC_CREAT | 0600);
        shm.shmaddr = shm_image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
        shm.readOnly = False;
        XShmAttach(display, &shm);
        XSync(display, False);
        shmctl(shm.shmid, IPC_RMID, nullptr);  // gone once both sides detach
    }
    ~Screen() {
        if (shm_image) {
            XShmDetach(display, &shm);
            XDestroyImage(shm_image);
            shmdt(shm.shmaddr);
        }
        if (display) XCloseDisplay(display);
    }

    // The width of the topmost bar on the screen (a run of at least 50 light, grey
    // pixels), 0 when there is none: the first row of the list when it is a marker. A
    // lower `light` also finds the bar while its row is still fading in.
    int top_bar(int light = 150) {
        XWindowAttributes a;
        XGetWindowAttributes(display, root, &a);
        XImage* img = nullptr;
        if (shm_image && XShmGetImage(display, root, shm_image, 0, 0, AllPlanes)) img = shm_image;
        else img = XGetImage(display, root, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (!img) return 0;
        // Read straight from the image's bytes (32 bits a pixel on this server's depth).
        auto widest_run = [&](int y) {
            const auto* line = reinterpret_cast<const std::uint32_t*>(img->data + static_cast<long>(y) * img->bytes_per_line);
            int run = 0, best = 0;
            for (int x = 0; x < a.width; ++x) {
                std::uint32_t p = line[x];
                int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                int hi = std::max({r, g, b}), lo = std::min({r, g, b});
                if (lo >= light && hi - lo < 50) best = std::max(best, ++run);
                else run = 0;
            }
            return best;
        };
        int found = 0;
        for (int y = 0; y < a.height && !found; y += 2) {
            if (widest_run(y) < 50) continue;
            // Measured inside the bar too: its top edge may be drawn only in part.
            found = widest_run(y);
            for (int dy = 2; dy <= 6 && y + dy < a.height; dy += 2) found = std::max(found, widest_run(y + dy));
        }
        if (img != shm_image) XDestroyImage(img);
        return found;
    }

    void key(const std::vector<KeySym>& syms) {
        for (KeySym s : syms) XTestFakeKeyEvent(display, XKeysymToKeycode(display, s), True, 0);
        XSync(display, False);
        // Held briefly, as a hand would: the shortcut service polls for the release.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (auto it = syms.rbegin(); it != syms.rend(); ++it)
            XTestFakeKeyEvent(display, XKeysymToKeycode(display, *it), False, 0);
        XSync(display, False);
    }
    void shortcut() { key({XK_Control_L, XK_Shift_L, XK_v}); }
};

// The row shows the first characters of a text: about 140 and 70 px of the two bars.
bool is_long(int bar) { return bar >= 115; }
bool is_short(int bar) { return bar >= 50 && bar < 100; }

// Polls the screen until the marker of this show is drawn; milliseconds from t0.
std::optional<double> until_marker(Screen& screen, bool long_bar, Clock::time_point t0, std::chrono::seconds limit) {
    while (Clock::now() - t0 < limit) {
        int bar = screen.top_bar();
        if (long_bar ? is_long(bar) : is_short(bar)) return ms_since(t0);
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

// The same for a row that fades in: when the marker is first seen (at about a third of its
// opacity on the dark panel) and when it is light enough to count as drawn above.
struct FadeIn {
    std::optional<double> begun, drawn;
};
FadeIn until_marker_fades_in(Screen& screen, bool long_bar, Clock::time_point t0, std::chrono::seconds limit) {
    constexpr int kFaint = 90;
    FadeIn out;
    while (Clock::now() - t0 < limit && !out.drawn) {
        if (!out.begun) {
            int faint = screen.top_bar(kFaint);
            if (long_bar ? is_long(faint) : is_short(faint)) out.begun = ms_since(t0);
        }
        int bar = screen.top_bar();
        if (long_bar ? is_long(bar) : is_short(bar)) {
            out.drawn = ms_since(t0);
            if (!out.begun) out.begun = out.drawn;
        }
        std::this_thread::sleep_for(2ms);
    }
    return out;
}

std::optional<double> until_no_marker(Screen& screen, std::chrono::seconds limit, Clock::time_point t0 = Clock::now()) {
    while (Clock::now() - t0 < limit) {
        int bar = screen.top_bar();
        if (!is_long(bar) && !is_short(bar)) return ms_since(t0);
        std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
}

bool wait_until_false(const std::function<bool()>& condition, std::chrono::seconds limit) {
    auto t0 = Clock::now();
    while (condition()) {
        if (Clock::now() - t0 > limit) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Times the GTK main loop of the program from outside: GDK answers the window manager's
// _NET_WM_PING on that loop, so the wait for each answer is how long the loop was busy.
struct LoopProbe {
    Window window;
    std::atomic<bool> stop{false};
    std::atomic<long> longest_us{0};
    std::thread thread;
    explicit LoopProbe(Window w) : window(w) {
        thread = std::thread([this] { run(); });
    }
    ~LoopProbe() { end(); }
    // Stops the pings (200 a second), so they do not count in the idle figures.
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    void reset() { longest_us = 0; }
    double longest_ms() const { return static_cast<double>(longest_us.load()) / 1000.0; }

    void run() {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return;
        Window root = DefaultRootWindow(d);
        XSelectInput(d, root, SubstructureNotifyMask);
        Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
        Atom ping = XInternAtom(d, "_NET_WM_PING", False);
        long stamp = 1;
        while (!stop) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(ping);
            e.xclient.data.l[1] = ++stamp;
            e.xclient.data.l[2] = static_cast<long>(window);
            auto t0 = Clock::now();
            XSendEvent(d, window, False, NoEventMask, &e);
            XFlush(d);
            bool answered = false;
            while (!answered && !stop && Clock::now() - t0 < 30s) {
                while (XPending(d)) {
                    XEvent r;
                    XNextEvent(d, &r);
                    if (r.type == ClientMessage && r.xclient.message_type == protocols &&
                        static_cast<Atom>(r.xclient.data.l[0]) == ping && r.xclient.data.l[1] == stamp)
                        answered = true;
                }
                if (!answered) std::this_thread::sleep_for(200us);
            }
            long us = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count());
            if (answered && us > longest_us) longest_us = us;
            std::this_thread::sleep_for(5ms);
        }
        XCloseDisplay(d);
    }
};

Window active_window(Display* d) {
    Atom active = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), active, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                           &data) == Success && data && count == 1)
        w = *reinterpret_cast<Window*>(data);
    if (data) XFree(data);
    return w;
}

// ---- the program ----

struct Program {
    fs::path home;
    std::uint16_t port = 0;
    std::string token = std::string(64, 'c');
    pid_t pid = -1;
    Clock::time_point started;

    Program(std::uint16_t port_, const std::function<void(std::ofstream&)>& write_history) : port(port_) {
        std::string pattern = (fs::temp_directory_path() / "tov-bench-XXXXXX").string();
        home = mkdtemp(pattern.data());
        fs::path data = home / ".local/share/com.drov.tovarine";
        fs::create_directories(data);
        fs::create_directories(home / "Downloads");
        std::ofstream history(data / "history.json", std::ios::binary);
        write_history(history);
        nlohmann::json mcp = {{"enabled", true},          {"auto_start", true},  {"port", port},
                              {"token", token},           {"readonly_master", false},
                              {"redact_secrets", false},  {"private_mode", false},
                              {"require_approval", nlohmann::json::object()}};
        std::ofstream(data / "mcp_settings.json") << mcp.dump();
        std::ofstream(data / "app_settings.json") << R"({"max_history":100000,"current_shortcut":"Ctrl+Shift+V"})";
    }
    ~Program() {
        stop();
        std::error_code ec;
        fs::remove_all(home, ec);
    }

    void start(const char* binary) {
        std::fflush(nullptr);  // the child must not write our buffered output again
        started = Clock::now();
        pid = fork();
        if (pid == 0) {
            setenv("HOME", home.c_str(), 1);
            setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
            setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
            if (!std::freopen((home / "program.log").c_str(), "w", stdout)) _exit(126);
            dup2(fileno(stdout), STDERR_FILENO);
            execl(binary, binary, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

    std::optional<nlohmann::json> rpc(const std::string& method, const nlohmann::json& params, httplib::Client& c) {
        nlohmann::json body = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}};
        if (!params.is_null()) body["params"] = params;
        auto res = c.Post("/", {{"Authorization", "Bearer " + token}}, body.dump(), "application/json");
        if (!res || res->status != 200) return std::nullopt;
        return nlohmann::json::parse(res->body, nullptr, false);
    }
    std::unique_ptr<httplib::Client> client() {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port);
        c->set_keep_alive(true);
        c->set_tcp_nodelay(true);
        c->set_read_timeout(300, 0);
        return c;
    }
    bool add_clip(const std::string& text, httplib::Client& c) {
        return rpc("tools/call", {{"name", "add_clip"}, {"arguments", {{"text", text}}}}, c).has_value();
    }
    // Set-up has ended once the server answers (it starts after the history is loaded and
    // the shortcut registered).
    bool wait_ready(std::chrono::seconds limit) {
        auto c = client();
        c->set_connection_timeout(0, 200000);
        auto t0 = Clock::now();
        while (Clock::now() - t0 < limit) {
            if (rpc("ping", nullptr, *c)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    // Starts the program and waits for its set-up; when it does not end, says so with the log.
    bool start_and_wait(const char* binary, std::chrono::seconds limit) {
        start(binary);
        if (wait_ready(limit)) return true;
        std::printf("program: set-up did not end; its log:\n%s\n", log().c_str());
        return false;
    }

    std::string log() const {
        std::ifstream in(home / "program.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    std::vector<pid_t> tree() const {
        std::vector<pid_t> out{pid};
        for (std::size_t i = 0; i < out.size(); ++i) {
            std::ifstream children("/proc/" + std::to_string(out[i]) + "/task/" + std::to_string(out[i]) + "/children");
            pid_t child;
            while (children >> child) out.push_back(child);
        }
        return out;
    }
    // PSS of each process of the tree, in MiB, as "name N MiB" joined; and the sum.
    double pss_mib(std::string* parts = nullptr) const {
        double sum_kib = 0;
        for (pid_t p : tree()) {
            std::ifstream in("/proc/" + std::to_string(p) + "/smaps_rollup");
            std::string key;
            double value;
            std::string unit;
            while (in >> key) {
                if (key == "Pss:") {
                    in >> value >> unit;
                    sum_kib += value;
                    if (parts) {
                        std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
                        std::string name;
                        std::getline(comm, name);
                        *parts += (parts->empty() ? "" : ", ") + name + " " + std::to_string(int(value / 1024)) + " MiB";
                    }
                    break;
                }
                std::getline(in, unit);
            }
        }
        return sum_kib / 1024.0;
    }
    struct ProcessCpu {
        pid_t pid;
        std::string name;
        double seconds;  // user + system so far
    };
    std::vector<ProcessCpu> cpu_by_process() const {
        std::vector<ProcessCpu> out;
        for (pid_t p : tree()) {
            std::ifstream in("/proc/" + std::to_string(p) + "/stat");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            auto open = text.find('(');
            auto close = text.rfind(')');
            if (open == std::string::npos || close == std::string::npos) continue;
            std::istringstream rest(text.substr(close + 2));
            std::string field;
            double ticks = 0;
            for (int i = 3; i <= 15 && rest >> field; ++i)
                if (i == 14 || i == 15) ticks += std::stod(field);
            out.push_back({p, text.substr(open + 1, close - open - 1), ticks / static_cast<double>(sysconf(_SC_CLK_TCK))});
        }
        return out;
    }
    // CPU seconds of the whole tree so far.
    double cpu_seconds() const {
        double sum = 0;
        for (auto& p : cpu_by_process()) sum += p.seconds;
        return sum;
    }
};

std::uint16_t free_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Texts of about 200 characters, the newest a marker row; and after them `later_markers`
// more markers, short and long by turns, the newest long (as after that many shows).
void write_history(std::ofstream& out, std::size_t entries, std::size_t text_size, std::size_t later_markers = 0) {
    const char* words[] = {"alpha", "report", "meeting", "invoice", "clipboard", "deploy", "notes", "review"};
    out << '[';
    for (std::size_t i = 0; i < entries + later_markers; ++i) {
        std::string text;
        if (i + 1 >= entries) {
            const std::size_t n = i + 1 - entries;
            text = marker((later_markers - n) % 2 == 0, static_cast<int>(n));
        } else {
            while (text.size() < text_size) text += std::string(words[(i + text.size()) % 8]) + " " + std::to_string(i) + " ";
            text.resize(text_size);
        }
        if (i) out << ',';
        out << nlohmann::ordered_json{{"id", i}, {"text", text}, {"pinned", false}, {"created_at", 1700000000 + i}, {"tags", nlohmann::json::array()}}
                   .dump();
    }
    out << ']';
}

// The longest time one MCP ping waited while something else went on.
struct PingProbe {
    Program& program;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<double> waits;
    std::thread thread;
    explicit PingProbe(Program& p) : program(p) {
        thread = std::thread([this] {
            auto c = program.client();
            while (!stop) {
                auto t0 = Clock::now();
                program.rpc("ping", nullptr, *c);
                double w = ms_since(t0);
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    waits.push_back(w);
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~PingProbe() { end(); }
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
    std::string summary() {
        std::lock_guard<std::mutex> lock(mutex);
        return figures(waits);
    }
};

// Search: "e" takes the marker rows out of the list, Backspace brings them back. The
// window is shown with the marker of the given length on top.
void search_keystrokes(Screen& screen, LoopProbe& loop, bool long_bar, std::size_t entries, int rounds) {
    loop.reset();
    std::vector<double> letter, backspace, backspace_begun;
    for (int n = 0; n < rounds; ++n) {
        auto t0 = Clock::now();
        screen.key({XK_e});
        if (auto t = until_no_marker(screen, 10s, t0)) letter.push_back(*t);
        std::this_thread::sleep_for(200ms);
        t0 = Clock::now();
        screen.key({XK_BackSpace});
        FadeIn back = until_marker_fades_in(screen, long_bar, t0, 10s);
        if (back.drawn) backspace.push_back(*back.drawn);
        if (back.begun) backspace_begun.push_back(*back.begun);
        std::this_thread::sleep_for(200ms);
    }
    std::printf("  search keystroke to the list redrawn, %zu entries: a letter %s; Backspace (clearing the search) %s "
                "(targets 50 ms and 100 ms; the issue gives 208 ms for the other program's clearing, not run here)\n",
                entries, figures(letter).c_str(), figures(backspace).c_str());
    std::printf("  Backspace: the returning rows first drawn (still fading in over their 0.4 s entrance) %s\n",
                figures(backspace_begun).c_str());
    std::printf("  longest main-loop stall over the search: %.0f ms (target 50 ms)\n", loop.longest_ms());
}

int run_shows(const char* binary) {
    const bool quick = short_run();
    const std::size_t entries = quick ? 1000 : 10000;
    Screen screen;
    if (!screen.display) {
        std::puts("program: no display");
        return 1;
    }
    Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 200); });
    if (!program.start_and_wait(binary, 60s)) return 1;
    const double setup_ms = ms_since(program.started);
    auto t_first = Clock::now();
    screen.shortcut();
    auto first = until_marker(screen, true, t_first, 20s);
    if (const char* snap = std::getenv("TOV_BENCH_SNAPSHOT")) {
        std::printf("  top bar now: %d px\n", screen.top_bar());
        std::system(("import -window root " + std::string(snap)).c_str());
    }
    std::printf("%zu entries: start to set-up done %.0f ms; first show: shortcut to the list drawn %s; start to the list drawn %s\n",
                entries, setup_ms, first ? (std::to_string(int(*first)) + " ms").c_str() : "not seen",
                first ? (std::to_string(int(setup_ms + *first)) + " ms").c_str() : "not seen");
    std::this_thread::sleep_for(1500ms);
    double cpu0 = program.cpu_seconds();
    auto idle0 = Clock::now();
    std::this_thread::sleep_for(quick ? 3s : 10s);
    double shown_cpu = (program.cpu_seconds() - cpu0) / (ms_since(idle0) / 1000.0) * 100.0;
    std::printf("  CPU while shown and idle: %.1f %% of a core\n", shown_cpu);

    auto c = program.client();
    std::vector<double> later;
    LoopProbe loop(active_window(screen.display));  // the history window, focused
    PingProbe pings(program);
    const int shows = quick ? 3 : 20;
    bool long_bar = true;
    const Window history_window = active_window(screen.display);
    auto mapped = [&] {
        XWindowAttributes a{};
        return XGetWindowAttributes(screen.display, history_window, &a) && a.map_state == IsViewable;
    };
    for (int n = 1; n <= shows; ++n) {
        screen.key({XK_Escape});
        // Hidden: unmapped, not only a frame without the marker.
        if (!until_no_marker(screen, 10s) || !wait_until_false(mapped, 10s)) {
            std::printf("  show %d: Escape did not hide the window\n", n);
            break;
        }
        long_bar = !long_bar;
        program.add_clip(marker(long_bar, n), *c);
        std::this_thread::sleep_for(400ms);
        auto t0 = Clock::now();
        screen.shortcut();
        if (auto t = until_marker(screen, long_bar, t0, 20s)) later.push_back(*t);
        else
            std::printf("  show %d: the current list was not seen (window %s); the program's log:\n%s\n", n,
                        mapped() ? "mapped" : "not mapped", program.log().c_str());
        std::this_thread::sleep_for(300ms);
    }
    std::printf("  later shows: shortcut to the current list drawn: %s (target 150 ms)\n", figures(later).c_str());
    std::printf("  longest main-loop stall over the shows: %.0f ms\n", loop.longest_ms());

    search_keystrokes(screen, loop, long_bar, entries, quick ? 3 : 10);

    // Pins while the window is shown: the program saves, and the page re-reads and redraws
    // the list. Pinned and unpinned again, so the list ends as it was.
    loop.reset();
    int pins = 0;
    for (int n = 0; n < (quick ? 2 : 6); ++n) {
        nlohmann::json args = {{"id", 5}, {"pinned", n % 2 == 0}};
        if (program.rpc("tools/call", {{"name", "pin_clip"}, {"arguments", args}}, *c)) ++pins;
        std::this_thread::sleep_for(600ms);
    }
    std::printf("  longest main-loop stall over %d pins (MCP pin_clip, window shown): %.0f ms (target 50 ms)\n", pins,
                loop.longest_ms());
    std::printf("  MCP ping while the page reads and the program saves: %s (target 50 ms)\n", pings.summary().c_str());
    loop.end();
    pings.end();

    screen.key({XK_Escape});
    until_no_marker(screen, 10s);
    std::this_thread::sleep_for(quick ? 2s : 5s);
    std::string pss_parts;
    const double pss = program.pss_mib(&pss_parts);
    std::printf("  process tree PSS, idle after showing and hiding: %.0f MiB (%s) (target 150 MiB)\n", pss, pss_parts.c_str());
    auto before = program.cpu_by_process();
    idle0 = Clock::now();
    std::this_thread::sleep_for(quick ? 5s : 60s);
    auto after = program.cpu_by_process();
    double hidden_cpu_ms = 0;
    std::string parts;
    for (auto& now : after) {
        double was = 0;
        for (auto& then : before)
            if (then.pid == now.pid) was = then.seconds;
        double ms = (now.seconds - was) * 1000.0;
        hidden_cpu_ms += ms;
        parts += (parts.empty() ? "" : ", ") + now.name + " " + std::to_string(int(ms)) + " ms";
    }
    std::printf("  CPU over %.0f s idle, window hidden: %.0f ms (%.2f %% of a core: %s; the issue gives 20 ms for the "
                "other program over 60 s, not run here)\n",
                ms_since(idle0) / 1000.0, hidden_cpu_ms, hidden_cpu_ms / ms_since(idle0) * 100.0, parts.c_str());
    return 0;
}

int run_large(const char* binary) {
    const bool quick = short_run();
    const std::size_t entries = quick ? 200 : 2000;
    Screen screen;
    Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 40 * 1024); });
    if (!program.start_and_wait(binary, 120s)) return 1;
    auto t_first = Clock::now();
    screen.shortcut();
    auto first = until_marker(screen, true, t_first, 60s);
    std::this_thread::sleep_for(600ms);
    auto c = program.client();
    screen.key({XK_Escape});
    until_no_marker(screen, 60s);
    std::string big(40 * 1024, 'x');
    PingProbe pings(program);
    for (int i = 0; i < 20; ++i) program.add_clip(big + " " + std::to_string(i), *c);
    program.add_clip(marker(false, 1), *c);
    auto t0 = Clock::now();
    screen.shortcut();
    auto shown = until_marker(screen, false, t0, quick ? 30s : 300s);
    if (!shown) std::printf("  the program's log:\n%s\n", program.log().c_str());
    std::printf("%zu x 40 KB: first show %s; show after 20 MCP add_clip calls: %s (target 1000 ms); MCP ping meanwhile: %s\n",
                entries, first ? (std::to_string(int(*first)) + " ms").c_str() : "not seen",
                shown ? (std::to_string(int(*shown)) + " ms").c_str() : "not seen", pings.summary().c_str());
    return 0;
}

// Start-up, several times over: each start with the same history, the shortcut pressed the
// moment set-up ends (while the page may still load).
int run_starts(const char* binary) {
    const bool quick = short_run();
    const std::size_t entries = quick ? 1000 : 10000;
    Screen screen;
    if (!screen.display) return 1;
    std::vector<double> first_show, start_to_drawn;
    for (int n = 0; n < (quick ? 1 : 5); ++n) {
        Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 200); });
        if (!program.start_and_wait(binary, 60s)) return 1;
        const double setup_ms = ms_since(program.started);
        auto t0 = Clock::now();
        screen.shortcut();
        if (auto first = until_marker(screen, true, t0, 20s)) {
            first_show.push_back(*first);
            start_to_drawn.push_back(setup_ms + *first);
        }
    }
    std::printf("%zu entries, %zu starts: first show pressed at set-up end: %s (target 400 ms); start to the list drawn: "
                "%s (target 1500 ms)\n",
                entries, first_show.size(), figures(first_show).c_str(), figures(start_to_drawn).c_str());
    return 0;
}

// The first show as most users meet it: pressed a few seconds after start, once the page
// has loaded (the figure above presses the moment set-up ends, while the page still loads).
int run_first_show_later(const char* binary) {
    const std::size_t entries = short_run() ? 1000 : 10000;
    Screen screen;
    if (!screen.display) return 1;
    Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 200); });
    if (!program.start_and_wait(binary, 60s)) return 1;
    std::this_thread::sleep_for(5s);
    auto t0 = Clock::now();
    screen.shortcut();
    auto first = until_marker(screen, true, t0, 20s);
    std::printf("%zu entries: first show 5 s after start: shortcut to the list drawn %s (target 400 ms)\n", entries,
                first ? (std::to_string(int(*first)) + " ms").c_str() : "not seen");
    return 0;
}

// The search keystrokes alone: the program started on the list the shows leave, the window
// shown once, then the search block of the shows with more rounds (its figures are noisy).
int run_search(const char* binary) {
    const bool quick = short_run();
    const std::size_t entries = quick ? 1000 : 10000;
    Screen screen;
    if (!screen.display) {
        std::puts("program: no display");
        return 1;
    }
    // The list as the shows leave it: twenty more markers on top, so that the keystrokes
    // take as many rows out and bring as many back.
    Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 200, quick ? 3 : 20); });
    if (!program.start_and_wait(binary, 60s)) return 1;
    auto t0 = Clock::now();
    screen.shortcut();
    if (!until_marker(screen, true, t0, 20s)) {
        std::printf("program: the list was not seen; its log:\n%s\n", program.log().c_str());
        return 1;
    }
    std::this_thread::sleep_for(1500ms);
    LoopProbe loop(active_window(screen.display));
    search_keystrokes(screen, loop, true, entries, quick ? 3 : 20);
    return 0;
}

// ---- idle cost and memory, over several sessions ----

// The scheduler's own figures of one task: time on a CPU (finer than the 10 ms ticks of
// stat) and how many times it was put on one, which is how often it woke.
struct TaskRun {
    std::string name;  // "process/thread"
    double cpu_ms = 0;
    double runs = 0;
};
std::map<std::string, TaskRun> task_runs(const Program& program) {
    std::map<std::string, TaskRun> out;
    for (pid_t p : program.tree()) {
        const std::string dir = "/proc/" + std::to_string(p);
        std::string process;
        std::getline(std::ifstream(dir + "/comm") >> std::ws, process);
        std::error_code ec;
        for (auto& task : fs::directory_iterator(dir + "/task", ec)) {
            std::ifstream stat(task.path() / "schedstat");
            double ns = 0, wait = 0, runs = 0;
            if (!(stat >> ns >> wait >> runs)) continue;
            std::string thread;
            std::getline(std::ifstream(task.path() / "comm"), thread);
            out[std::to_string(p) + "/" + task.path().filename().string()] = {process + "/" + thread, ns / 1e6, runs};
        }
    }
    return out;
}
struct IdleCost {
    double cpu_ms = 0;
    double wakeups_per_s = 0;
    std::string busiest;  // the tasks that woke most, with their wakeups a second
};
// The tree is read every 0.25 s through the window, so that a thread that starts or
// ends inside it (the web engine's collector helpers live a few milliseconds) still
// counts: from its first reading (from nothing when it started inside the window) to its
// last.
IdleCost idle_cost(const Program& program, std::chrono::milliseconds window) {
    struct Seen {
        TaskRun first, last;
    };
    std::map<std::string, Seen> seen;
    auto t0 = Clock::now();
    bool at_start = true;
    for (;;) {
        for (auto& [id, now] : task_runs(program)) {
            auto it = seen.find(id);
            if (it == seen.end()) {
                TaskRun base = now;
                if (!at_start) base.cpu_ms = 0, base.runs = 0;
                seen[id] = {base, now};
            } else {
                it->second.last = now;
            }
        }
        at_start = false;
        if (Clock::now() - t0 >= window) break;
        std::this_thread::sleep_for(std::min<Clock::duration>(250ms, window - (Clock::now() - t0)));
    }
    const double secs = ms_since(t0) / 1000.0;
    IdleCost cost;
    for (auto& [id, s] : seen) {
        cost.cpu_ms += s.last.cpu_ms - s.first.cpu_ms;
        cost.wakeups_per_s += (s.last.runs - s.first.runs) / secs;
    }
    std::map<std::string, std::pair<double, double>> by_name;  // wakeups a second, CPU ms
    for (auto& [id, s] : seen) {
        by_name[s.last.name].first += (s.last.runs - s.first.runs) / secs;
        by_name[s.last.name].second += s.last.cpu_ms - s.first.cpu_ms;
    }
    std::vector<std::tuple<double, double, std::string>> ranked;
    for (auto& [name, w] : by_name)
        if (w.first >= 0.05) ranked.push_back({w.first, w.second, name});
    std::sort(ranked.rbegin(), ranked.rend());
    for (std::size_t i = 0; i < ranked.size() && i < 10; ++i) {
        char part[200];
        std::snprintf(part, sizeof part, "%s%s %.1f/s %.0f ms", i ? ", " : "", std::get<2>(ranked[i]).c_str(),
                      std::get<0>(ranked[i]), std::get<1>(ranked[i]));
        cost.busiest += part;
    }
    return cost;
}
// The process tree's memory in MiB: USS (pages no other process maps), PSS, RSS. USS
// splits into dirty pages (heaps, relocated library data) and clean ones, which are
// pages of library code that no other process has mapped: these are counted in USS only
// while no other program using the same libraries runs (another instance of the web
// engine, even one that has just ended, moves tens of MiB out of it), so the dirty part
// is the figure that compares runs.
struct TreeMemory {
    double uss = 0, dirty = 0, pss = 0, rss = 0;
    std::string parts;
};
TreeMemory tree_memory(const Program& program) {
    TreeMemory m;
    for (pid_t p : program.tree()) {
        std::ifstream in("/proc/" + std::to_string(p) + "/smaps_rollup");
        std::string line;
        double uss = 0, dirty = 0, pss = 0, rss = 0;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string key;
            double kib = 0;
            fields >> key >> kib;
            if (key == "Rss:") rss = kib;
            else if (key == "Pss:") pss = kib;
            else if (key == "Private_Clean:") uss += kib;
            else if (key == "Private_Dirty:") {
                uss += kib;
                dirty += kib;
            }
        }
        std::string name;
        std::getline(std::ifstream("/proc/" + std::to_string(p) + "/comm"), name);
        char part[160];
        std::snprintf(part, sizeof part, "%s%s %.0f (%.0f)/%.0f/%.0f", m.parts.empty() ? "" : ", ", name.c_str(),
                      uss / 1024, dirty / 1024, pss / 1024, rss / 1024);
        m.parts += part;
        m.uss += uss / 1024;
        m.dirty += dirty / 1024;
        m.pss += pss / 1024;
        m.rss += rss / 1024;
    }
    return m;
}

std::string spread(std::vector<double> v, const char* unit, int decimals) {
    if (v.empty()) return "no samples";
    std::sort(v.begin(), v.end());
    char out[128];
    std::snprintf(out, sizeof out, "median %.*f %s, worst %.*f %s", decimals, v[v.size() / 2], unit, decimals, v.back(),
                  unit);
    return out;
}

// The shortcut pressed the moment the program is ready: milliseconds until the list is
// drawn, or nothing (said, with the program's log).
std::optional<double> show_when_ready(Screen& screen, const Program& program, int session, std::chrono::seconds limit) {
    auto t0 = Clock::now();
    screen.shortcut();
    auto first = until_marker(screen, true, t0, limit);
    if (!first)
        std::printf("  session %d: the list was not seen; the program's log:\n%s\n", session, program.log().c_str());
    return first;
}

// Sessions of the program as it spends most of its day: started on 10,000 entries, shown
// the moment it is ready, left shown and idle, hidden, then left hidden.
int run_idle(const char* binary) {
    const bool quick = short_run();
    const std::size_t entries = quick ? 1000 : 10000;
    // TOV_BENCH_SESSIONS=N runs N sessions instead (to try one change quickly).
    const char* sessions_env = std::getenv("TOV_BENCH_SESSIONS");
    const int sessions = sessions_env ? std::max(1, std::atoi(sessions_env)) : quick ? 1 : 5;
    const auto shown_window = quick ? 2s : 20s;
    const auto hidden_window = quick ? 3s : 60s;
    Screen screen;
    if (!screen.display) return 1;
    std::vector<double> first_show, shown_cpu, shown_wakeups, hidden_cpu, hidden_wakeups, uss, dirty, pss, rss;
    for (int n = 1; n <= sessions; ++n) {
        Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 200); });
        if (!program.start_and_wait(binary, 60s)) return 1;
        auto first = show_when_ready(screen, program, n, 20s);
        if (!first) continue;
        first_show.push_back(*first);
        // The entrance of the panel and its rows is over.
        std::this_thread::sleep_for(1500ms);
        IdleCost shown = idle_cost(program, shown_window);
        const double shown_secs = std::chrono::duration<double>(shown_window).count();
        shown_cpu.push_back(shown.cpu_ms / shown_secs / 10.0);  // per cent of a core
        shown_wakeups.push_back(shown.wakeups_per_s);
        screen.key({XK_Escape});
        until_no_marker(screen, 10s);
        std::this_thread::sleep_for(quick ? 2s : 5s);
        TreeMemory mem = tree_memory(program);
        uss.push_back(mem.uss);
        dirty.push_back(mem.dirty);
        pss.push_back(mem.pss);
        rss.push_back(mem.rss);
        IdleCost hidden = idle_cost(program, hidden_window);
        const double per_60s = hidden.cpu_ms * 60.0 / std::chrono::duration<double>(hidden_window).count();
        hidden_cpu.push_back(per_60s);
        hidden_wakeups.push_back(hidden.wakeups_per_s);
        std::printf("  session %d: first show %.0f ms; shown idle %.2f %% of a core, %.1f wakeups/s (busiest: %s); "
                    "hidden %.0f ms per 60 s, %.2f wakeups/s (busiest: %s); USS (dirty)/PSS/RSS MiB %.0f (%.0f)/%.0f/%.0f (%s)\n",
                    n, *first, shown_cpu.back(), shown.wakeups_per_s, shown.busiest.c_str(), per_60s,
                    hidden.wakeups_per_s, hidden.busiest.c_str(), mem.uss, mem.dirty, mem.pss, mem.rss,
                    mem.parts.c_str());
    }
    std::printf("%zu entries, %zu sessions:\n", entries, first_show.size());
    std::printf("  first show pressed at ready -> list drawn: %s (target 400 ms)\n", spread(first_show, "ms", 0).c_str());
    std::printf("  CPU shown and idle: %s (target 1 %%)\n", spread(shown_cpu, "% of a core", 2).c_str());
    std::printf("  wakeups/s shown and idle: %s (target 10)\n", spread(shown_wakeups, "", 1).c_str());
    std::printf("  CPU hidden, whole tree, per 60 s: %s (target 20 ms)\n", spread(hidden_cpu, "ms", 0).c_str());
    std::printf("  wakeups/s hidden: %s (target 0.5)\n", spread(hidden_wakeups, "", 2).c_str());
    std::printf("  tree USS after show and hide: %s (target 74 MiB)\n", spread(uss, "MiB", 0).c_str());
    std::printf("  of it dirty (heaps, relocated data; the part other programs do not move): %s\n",
                spread(dirty, "MiB", 0).c_str());
    std::printf("  tree PSS after show and hide: %s\n", spread(pss, "MiB", 0).c_str());
    std::printf("  tree RSS after show and hide: %s\n", spread(rss, "MiB", 0).c_str());
    return 0;
}

// The window shown and idle on a small history, on a desktop that blinks carets and on one
// that does not: a blinking caret would cost a hundred wakeups a second for as long as the
// window is open (target 25 on either desktop).
int run_shown_carets(const char* binary) {
    const bool quick = short_run();
    const int sessions = quick ? 1 : 3;
    const auto window = quick ? 2s : 10s;
    Screen screen;
    if (!screen.display) return 1;
    for (const char* blink : {"true", "false"}) {
        std::vector<double> wakeups;
        for (int n = 1; n <= sessions; ++n) {
            Program program(free_port(), [&](std::ofstream& out) { write_history(out, 100, 200); });
            fs::create_directories(program.home / ".config/gtk-3.0");
            std::ofstream(program.home / ".config/gtk-3.0/settings.ini")
                << "[Settings]\ngtk-cursor-blink=" << blink << "\n";
            if (!program.start_and_wait(binary, 60s)) return 1;
            if (!show_when_ready(screen, program, n, 20s)) continue;
            std::this_thread::sleep_for(2s);  // the entrance and the list's first reading are over
            IdleCost shown = idle_cost(program, window);
            wakeups.push_back(shown.wakeups_per_s);
            std::printf("  gtk-cursor-blink=%s session %d: %.1f wakeups/s (busiest: %s)\n", blink, n,
                        shown.wakeups_per_s, shown.busiest.c_str());
            screen.key({XK_Escape});
            until_no_marker(screen, 10s);
        }
        std::printf("  wakeups/s shown and idle, gtk-cursor-blink=%s: %s (target 25)\n", blink,
                    spread(wakeups, "", 1).c_str());
    }
    return 0;
}

// ---- a copy made while the window is shown, and the 100,000-entry curve ----

// The program's saves of "history.json" (each renamed into place once written whole),
// noted with their time by a thread of their own.
struct HistorySaves {
    int fd = -1;
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<Clock::time_point> times;
    std::thread thread;
    explicit HistorySaves(const fs::path& folder) {
        fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (fd < 0) return;
        inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO);
        thread = std::thread([this] {
            alignas(inotify_event) char buf[4096];
            while (!stop) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0) continue;
                const auto now = Clock::now();
                ssize_t got = read(fd, buf, sizeof buf);
                for (ssize_t at = 0; at < got;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                    if (e->len && std::string(e->name) == "history.json") {
                        std::lock_guard<std::mutex> lock(mutex);
                        times.push_back(now);
                    }
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                }
            }
        });
    }
    ~HistorySaves() {
        stop = true;
        if (thread.joinable()) thread.join();
        if (fd >= 0) close(fd);
    }
    // Milliseconds from t0 to the first save after it, waiting up to the limit for one.
    std::optional<double> until_saved(Clock::time_point t0, std::chrono::seconds limit) {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (auto t : times)
                    if (t >= t0) return std::chrono::duration<double, std::milli>(t - t0).count();
            }
            if (Clock::now() - t0 >= limit) return std::nullopt;
            std::this_thread::sleep_for(1ms);
        }
    }
};

fs::path data_folder(const Program& program) { return program.home / ".local/share/com.drov.tovarine"; }

// Copies a text with xclip, the other application; its process is kept for the end.
void copy_with_xclip(const Program& program, const std::string& text, std::vector<pid_t>& xclips) {
    const fs::path file = program.home / "copied.txt";
    std::ofstream(file, std::ios::binary) << text;
    xclips.push_back(tov::bench::start_xclip(file.string()));
}

// The window shown and left open on 10,000 entries; a text copied in another
// application (xclip) each time, until the new entry is drawn at the top of the list. The
// new row fades in: both when it is first seen and when it is fully drawn are given.
int run_copy_while_shown(const char* binary) {
    const bool quick = short_run();
    const std::size_t entries = quick ? 1000 : 10000;
    const int rounds = quick ? 3 : 20;
    Screen screen;
    if (!screen.display) return 1;
    Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 200); });
    if (!program.start_and_wait(binary, 60s)) return 1;
    auto t_first = Clock::now();
    screen.shortcut();
    if (!until_marker(screen, true, t_first, 20s)) {
        std::printf("program: the list was not seen; its log:\n%s\n", program.log().c_str());
        return 1;
    }
    std::this_thread::sleep_for(1500ms);
    LoopProbe loop(active_window(screen.display));
    HistorySaves saves(data_folder(program));
    std::vector<pid_t> xclips;
    std::vector<double> stored, begun, drawn;
    bool long_bar = true;
    for (int n = 1; n <= rounds; ++n) {
        long_bar = !long_bar;
        auto t0 = Clock::now();
        copy_with_xclip(program, marker(long_bar, 1000 + n), xclips);
        FadeIn seen = until_marker_fades_in(screen, long_bar, t0, 10s);
        // The save came before the page was told of it.
        if (auto t = saves.until_saved(t0, 1s)) stored.push_back(*t);
        if (seen.begun) begun.push_back(*seen.begun);
        if (seen.drawn) drawn.push_back(*seen.drawn);
        else std::printf("  copy %d: the new entry was not seen at the top\n", n);
        std::this_thread::sleep_for(500ms);
    }
    tov::bench::stop_children(xclips);
    std::printf("%zu entries: copy while the window is shown (xclip started) -> the new entry at the top: first seen "
                "%s; fully drawn %s (target 60 ms)\n",
                entries, figures(begun).c_str(), figures(drawn).c_str());
    std::printf("  of it, copy -> history.json saved: %s\n", figures(stored).c_str());
    std::printf("  longest main-loop stall over the copies: %.0f ms\n", loop.longest_ms());
    return 0;
}

// Sessions of the program on 100,000 entries (the largest history the settings offer):
// the first show pressed at ready; then, by turns, a copy made while the window is
// hidden (xclip started -> "history.json" saved) and the show after it (shortcut -> the
// copy drawn at the top); then the memory of each process after show and hide.
int run_large_curve(const char* binary) {
    const bool quick = short_run();
    const std::size_t entries = quick ? 2000 : 100000;
    const int sessions = quick ? 1 : 5;
    const int rounds = quick ? 2 : 5;
    Screen screen;
    if (!screen.display) return 1;
    std::vector<double> first_show, later, stored, uss, dirty;
    for (int session = 1; session <= sessions; ++session) {
        Program program(free_port(), [&](std::ofstream& out) { write_history(out, entries, 200); });
        HistorySaves saves(data_folder(program));
        if (!program.start_and_wait(binary, 120s)) return 1;
        auto first = show_when_ready(screen, program, session, 60s);
        if (!first) continue;
        first_show.push_back(*first);
        std::this_thread::sleep_for(1500ms);
        const Window history_window = active_window(screen.display);
        auto mapped = [&] {
            XWindowAttributes a{};
            return XGetWindowAttributes(screen.display, history_window, &a) && a.map_state == IsViewable;
        };
        std::vector<pid_t> xclips;
        bool long_bar = true;
        Clock::time_point t0;
        for (int n = 1; n <= rounds; ++n) {
            screen.key({XK_Escape});
            if (!until_no_marker(screen, 10s) || !wait_until_false(mapped, 10s)) {
                std::printf("  session %d, round %d: Escape did not hide the window\n", session, n);
                break;
            }
            long_bar = !long_bar;
            t0 = Clock::now();
            copy_with_xclip(program, marker(long_bar, n), xclips);
            if (auto t = saves.until_saved(t0, 20s)) stored.push_back(*t);
            else std::printf("  session %d, round %d: the copy was not saved\n", session, n);
            std::this_thread::sleep_for(400ms);
            t0 = Clock::now();
            screen.shortcut();
            if (auto t = until_marker(screen, long_bar, t0, 30s)) later.push_back(*t);
            else std::printf("  session %d, round %d: the copy was not seen after the show\n", session, n);
            std::this_thread::sleep_for(300ms);
        }
        screen.key({XK_Escape});
        until_no_marker(screen, 10s);
        std::this_thread::sleep_for(quick ? 2s : 5s);
        TreeMemory mem = tree_memory(program);
        uss.push_back(mem.uss);
        dirty.push_back(mem.dirty);
        tov::bench::stop_children(xclips);
        std::printf("  session %d: first show %.0f ms; USS (dirty)/PSS/RSS MiB by process: %s\n", session, *first,
                    mem.parts.c_str());
    }
    std::printf("%zu entries, %zu sessions:\n", entries, first_show.size());
    std::printf("  first show pressed at ready -> list drawn: %s (target 1200 ms)\n", spread(first_show, "ms", 0).c_str());
    std::printf("  later show after a copy -> the copy drawn: %s (targets 100 ms median, 300 ms worst)\n",
                spread(later, "ms", 0).c_str());
    std::printf("  copy (xclip started) -> history.json saved: %s (targets 30 ms median, 150 ms worst)\n",
                spread(stored, "ms", 0).c_str());
    std::printf("  tree USS after show and hide: %s (target 170 MiB)\n", spread(uss, "MiB", 0).c_str());
    std::printf("  of it dirty: %s\n", spread(dirty, "MiB", 0).c_str());
    return 0;
}

#include "second_start_row.h"

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
    const char* binary = argc > 1 ? argv[1] : TOVARINE_BINARY;
    // TOV_BENCH_ONLY=shows or =large runs one half alone; =starts only the start-ups;
    // =search only the search keystrokes; =idle only the idle sessions; =later only the
    // first half's block (later shows, search, pins); =second only the second starts;
    // =copy only the copies while shown; =curve only the 100,000-entry sessions; =carets
    // only the shown and idle window on desktops that blink carets and do not.
    const char* only = std::getenv("TOV_BENCH_ONLY");
    const std::string part = only ? only : "";
    if (part == "starts") return run_starts(binary);
    if (part == "second") return run_second_starts(binary);
    if (part == "search") return run_search(binary);
    if (part == "idle") return run_idle(binary);
    if (part == "later") return run_shows(binary);
    if (part == "copy") return run_copy_while_shown(binary);
    if (part == "carets") return run_shown_carets(binary);
    if (part == "curve") return run_large_curve(binary);
    int rc = part == "large" ? 0 : run_shows(binary);
    if (rc == 0 && part != "large") rc = run_starts(binary);
    if (rc == 0 && part != "large") rc = run_first_show_later(binary);
    if (rc == 0 && part != "large") rc = run_second_starts(binary);
    if (rc == 0 && part != "large") rc = run_idle(binary);
    if (rc == 0 && part != "large") rc = run_shown_carets(binary);
    if (rc == 0 && part != "large") rc = run_copy_while_shown(binary);
    if (rc == 0 && part != "shows") rc = run_large_curve(binary);
    if (rc == 0 && part != "shows") rc = run_large(binary);
    return rc;
}
