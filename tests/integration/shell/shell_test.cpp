// The shell on a real X server: windows, pages served from the page scheme, the page
// bridge both ways and focus notifications. The shell runs on the process's main
// thread; the tests run on a thread of their own and reach GTK through the main loop.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "context/app_context.h"
#include "core/app_state.h"
#include "core/history_ops.h"
#include "core/list_edits.h"
#include "core/app_paths.h"
#include "commands/global_shortcut.h"
#include "commands/setup_gate.h"
#include "platform/x11/x11_hot_keys.h"
#include "shell/main_thread.h"
#include "shell/shell_app_handle.h"
#include "shell/shell_run.h"
#include "shell/shell_state.h"
#include "support/outcome_text.h"
#include "support/shell_page_probe.h"

namespace tov {
EmbeddedPageFiles shell_test_page_files();
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

tov::ShellAppHandle* g_app = nullptr;
// Page calls wait here until the first test opens it, as they wait for the program's set-up.
tov::SetupGate g_gate;

std::mutex calls_mutex;
std::vector<std::string> dispatched;
std::atomic<bool> dispatched_on_main{false};
std::atomic<bool> settings_opened_on_main{false};
// "test_hold" waits until the test lets it go.
// The test's own run, kept to the end of the process (threads still reach it then).
tov::RunParts& g_run_parts = *new tov::RunParts;

// The history that "test_history" answers, as "get_history" does.
tov::SharedState& g_history = *new tov::SharedState;

std::promise<void> hold_released;
std::shared_future<void> hold_release = hold_released.get_future().share();
std::atomic<bool> holding{false};

tov::CommandResult test_dispatcher(tov::AppHandle&, std::string_view name, const json& args) {
    {
        std::lock_guard<std::mutex> lock(calls_mutex);
        dispatched.emplace_back(name);
    }
    // The shell runs its window commands on the main thread, everything else off it.
    if (name == "open_settings") {
        settings_opened_on_main = tov::on_main_thread(g_run_parts.main_loop);
        return tov::CommandResult::success();
    }
    if (tov::on_main_thread(g_run_parts.main_loop)) dispatched_on_main = true;
    if (name == "test_hold") {
        holding = true;
        hold_release.wait();
        holding = false;
        return tov::CommandResult::success("held");
    }
    if (name == "test_echo") return tov::CommandResult::success(args);
    if (name == "test_history") {
        tov::HistoryAnswer answer = tov::get_history_answer(g_history);
        return tov::CommandResult::success_json_text(std::move(answer.text), std::move(answer.ends));
    }
    if (name == "test_fail") return tov::CommandResult::failure("it failed: " + args.value("why", std::string()));
    if (name == "test_fail_object") return {false, json{{"code", 7}}};
    return tov::CommandResult::failure("no command " + std::string(name));
}

using tov::testing::eventually;
using tov::testing::run_command;

std::string page_eval(const std::string& label, const std::string& body) {
    return tov::testing::page_eval(*g_app, label, body);
}

unsigned long xid_of(const std::string& label) { return tov::testing::xid_of(*g_app, label); }

std::string xprop(unsigned long xid) { return run_command("xprop -id " + std::to_string(xid)); }
std::string xwininfo(unsigned long xid) { return run_command("xwininfo -id " + std::to_string(xid)); }

// The JSON answer of page_eval, or the text itself when it is not JSON.
json parsed(const std::string& text) {
    json v = json::parse(text, nullptr, false);
    if (v.is_discarded()) return text;
    return v;
}

json page_json(const std::string& label, const std::string& body) { return parsed(page_eval(label, body)); }

// A JSON literal in a test's expectation.
json J(const char* text) { return json::parse(text); }

bool page_ready(const std::string& label) { return page_eval(label, "return window.ready === true;") == "true"; }

// The first two cases look at the pages before set-up ends. Every later case starts from
// set-up done and both pages ready, whichever ran before it, so that it also runs alone.
bool set_up_done_and_pages_ready() {
    tov::run_on_main(g_run_parts.main_loop, [] { tov::open_setup_gate(g_gate); });
    return eventually([] { return page_ready("main") && page_ready("settings"); });
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

Geometry geometry_of(unsigned long xid) {
    const std::string info = xwininfo(xid);
    auto number = [&](const char* key) {
        std::smatch m;
        if (std::regex_search(info, m, std::regex(std::string(key) + R"(:\s+(-?\d+))"))) return std::stoi(m[1]);
        return -1;
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

std::string pixel_at(const std::string& png, int x, int y) {
    return run_command("convert " + png + " -format '%[pixel:p{" + std::to_string(x) + "," + std::to_string(y) +
                       "}]' info:");
}

json invoke_in(const std::string& label, const std::string& command, const std::string& args_json) {
    return parsed(page_eval(label, "try { return {resolved: await window.bridge.invoke(" + json(command).dump() + ", " +
                                args_json + ")}; } catch (e) { return {rejected: e}; }"));
}

// The address the window's view was asked to load; empty while its load has not started.
std::string view_uri(const std::string& label) {
    return tov::run_on_main(g_run_parts.main_loop, [&]() -> std::string {
               tov::ShellWindow* w = tov::find_shell_window(g_app->shell(), label);
               const char* uri = w && w->view ? webkit_web_view_get_uri(w->view) : nullptr;
               return uri ? uri : "";
           })
        .value_or("error: the main loop did not answer");
}

// ---------------------------------------------------------------------------------

TEST(ShellState, ThePagesLoadOneAfterTheOther) {
    // The history page cannot get ready before set-up ends (its calls wait for it), so the
    // settings page has not started: the history page has the web process to itself. The
    // next test sees it load once the history page is ready.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(view_uri("main"), "tovarine://localhost/");
    EXPECT_EQ(view_uri("settings"), "");
}

TEST(ShellState, PageCallsMadeBeforeSetUpEndsWaitForIt) {
    // The history page asked for "test_echo" as it loaded; nothing is answered yet.
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(page_eval("main", "return window.early === undefined;"), "true");
    {
        std::lock_guard<std::mutex> lock(calls_mutex);
        EXPECT_TRUE(dispatched.empty());
    }
    EXPECT_FALSE(page_ready("main"));
    tov::run_on_main(g_run_parts.main_loop, [] { tov::open_setup_gate(g_gate); });
    ASSERT_TRUE(eventually([] { return page_ready("main") && page_ready("settings"); }));
    EXPECT_EQ(page_json("main", "return window.early;"), J(R"({"early":true})"));
    std::lock_guard<std::mutex> lock(calls_mutex);
    ASSERT_FALSE(dispatched.empty());
    EXPECT_EQ(dispatched[0], "test_echo");
}

TEST(ShellState, BothWindowsExistHiddenWithTheirPagesLoaded) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    EXPECT_EQ(page_eval("main", "return location.href;"), "\"tovarine://localhost/\"");
    EXPECT_EQ(page_eval("settings", "return location.href;"), "\"tovarine://localhost/settings\"");
    EXPECT_EQ(page_eval("main", "return window.bridge.currentWindowLabel();"), "\"main\"");
    EXPECT_EQ(page_eval("settings", "return window.bridge.currentWindowLabel();"), "\"settings\"");

    const struct {
        const char* label;
        const char* title;
    } windows[] = {{"main", "Tovarine"}, {"settings", "Tovarine \xe2\x80\x94 Settings"}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.label);
        EXPECT_TRUE(g_app->has_window(w.label));
        EXPECT_FALSE(g_app->is_window_visible(w.label));
        const unsigned long xid = xid_of(w.label);
        ASSERT_NE(xid, 0u);
        const std::string props = xprop(xid);
        EXPECT_NE(props.find(std::string("_NET_WM_NAME(UTF8_STRING) = \"") + w.title + "\""), std::string::npos) << props;
        // Frameless: the Motif hints ask for no decorations.
        EXPECT_NE(props.find("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0"), std::string::npos) << props;
        EXPECT_NE(xwininfo(xid).find("Map State: IsUnMapped"), std::string::npos);
    }
    EXPECT_EQ(g_app->has_window("nothing"), false);
}

TEST(ShellState, ShowingAWindowRendersItsPage) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    g_app->show_window("main");
    // Answered from the shell's record at once, before the window manager maps it.
    EXPECT_TRUE(g_app->is_window_visible("main"));
    g_app->focus_window("main");
    const unsigned long xid = xid_of("main");
    ASSERT_TRUE(eventually([&] { return xwininfo(xid).find("Map State: IsViewable") != std::string::npos; }));

    const std::string props = xprop(xid);
    EXPECT_NE(props.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_SKIP_PAGER"), std::string::npos) << props;
    EXPECT_NE(props.find("_NET_WM_STATE_ABOVE"), std::string::npos) << props;
    // Not resizable: the smallest and the largest size are the window's size.
    EXPECT_NE(props.find("program specified minimum size: 400 by 600"), std::string::npos) << props;
    EXPECT_NE(props.find("program specified maximum size: 400 by 600"), std::string::npos) << props;

    const Geometry g = geometry_of(xid);
    EXPECT_EQ(g.width, 400);
    EXPECT_EQ(g.height, 600);
    const std::string shot =
        (std::filesystem::temp_directory_path() / ("tov-shell-shot-" + std::to_string(getpid()) + ".png")).string();
    // The page paints its blue ground, its red title bar and its sharp stripes.
    auto painted = [&] {
        return pixel_at(shot, g.x + 200, g.y + 300) == "srgb(51,102,204)" &&
               pixel_at(shot, g.x + 200, g.y + 20) == "srgb(200,40,40)" &&
               pixel_at(shot, g.x + 5, g.y + 550) == "srgb(0,0,0)" &&
               pixel_at(shot, g.x + 15, g.y + 550) == "srgb(255,255,255)" &&
               pixel_at(shot, g.x + 305, g.y + 550) == "srgb(0,0,0)";
    };
    const bool rendered = eventually([&] {
        run_command("import -window root " + shot);
        return painted();
    });
    EXPECT_TRUE(rendered) << "ground " << pixel_at(shot, g.x + 200, g.y + 300) << ", bar "
                          << pixel_at(shot, g.x + 200, g.y + 20) << ", stripes " << pixel_at(shot, g.x + 5, g.y + 550)
                          << " " << pixel_at(shot, g.x + 15, g.y + 550) << " "
                          << pixel_at(shot, g.x + 305, g.y + 550);
    std::filesystem::remove(shot);
}

TEST(ShellState, PageCommandCallsReachTheDispatcherAndComeBack) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    EXPECT_EQ(invoke_in("main", "test_echo", R"({"a": 1, "s": "\u00e9t\u00e9", "list": [true, null]})"),
              J(R"({"resolved":{"a":1,"list":[true,null],"s":"été"}})"));
    EXPECT_EQ(invoke_in("settings", "test_echo", "{}"), J(R"({"resolved":{}})"));
    EXPECT_EQ(invoke_in("main", "test_fail", R"({"why": "on purpose"})"), J(R"({"rejected":"it failed: on purpose"})"));
    EXPECT_EQ(invoke_in("main", "test_fail_object", "{}"), J(R"({"rejected":{"code":7}})"));
    EXPECT_FALSE(dispatched_on_main.load());
    {
        std::lock_guard<std::mutex> lock(calls_mutex);
        ASSERT_GE(dispatched.size(), 4u);
        EXPECT_EQ(dispatched[0], "test_echo");
    }

    // The shell's own services pass the grant check; names outside it are refused.
    g_app->show_window("main");
    EXPECT_EQ(invoke_in("main", "plugin:window|get_all_windows", "{}"), J(R"({"resolved":["main","settings"]})"));
    EXPECT_EQ(invoke_in("main", "plugin:window|is_visible", R"({"label": "settings"})"), J(R"({"resolved":false})"));
    EXPECT_EQ(invoke_in("settings", "plugin:window|is_visible", R"({"label": "main"})"), J(R"({"resolved":true})"));
    EXPECT_EQ(invoke_in("main", "plugin:window|title", "{}"), J(R"({"resolved":"Tovarine"})"));
    EXPECT_EQ(invoke_in("main", "plugin:window|set_title", R"({"title": "x"})"),
              J(R"({"rejected":"Command plugin:window|set_title not allowed by ACL"})"));
    EXPECT_EQ(invoke_in("main", "plugin:store|delete", R"({"rid": 1, "key": "x"})"),
              J(R"({"rejected":"Command plugin:store|delete not allowed by ACL"})"));
}

TEST(ShellState, ALargeAnswerIsFetchedByItsAddressOnceAndArrivesWhole) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    // About 300 KB of JSON with two-, three- and four-byte characters in it, fetched whole
    // once, and through the page's own bridge.
    const json seen = page_json("main", R"(
        const big = '\u00e9\u20ac\ud83d\ude00x'.repeat(30000);
        const post = (args) => window.webkit.messageHandlers.tovarine.postMessage(JSON.stringify({cmd: 'test_echo', args}));
        const small = await post({s: 'short'});
        const raw = await post({big});
        const first = await fetch(raw.answer);
        const type = first.headers.get('Content-Type');
        const text = await new Response(first.body.pipeThrough(new DecompressionStream('gzip'))).text();
        const second = await fetch(raw.answer);
        const viaBridge = await window.bridge.invoke('test_echo', {big});
        return {small: typeof small, address: raw.answer, first: first.status,
                type, whole: JSON.parse(text).big === big,
                second: second.status, bridge: viaBridge.big === big};
    )");
    EXPECT_EQ(seen["small"], "string") << seen;
    ASSERT_TRUE(seen["address"].is_string()) << seen;
    EXPECT_TRUE(seen["address"].get<std::string>().starts_with("/_answer/")) << seen;
    EXPECT_EQ(seen["first"], 200) << seen;
    // Compressed: it crosses to the page in far fewer pieces.
    EXPECT_EQ(seen["type"], "application/gzip") << seen;
    EXPECT_EQ(seen["whole"], true) << seen;
    EXPECT_EQ(seen["second"], 404) << "served once: " << seen;
    EXPECT_EQ(seen["bridge"], true) << seen;
    // An address that was never given out is not found either.
    EXPECT_EQ(page_json("main", "return (await fetch('/_answer/999999')).status;"), 404);
}

TEST(ShellState, AChangedHistoryAppliedAsAChangeGivesTheListOfAFreshRead) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    using Items = std::vector<tov::ClipItem>;
    // 1,000 entries of about 200 characters (some pinned, some tagged, some not ASCII): an
    // answer of about 250 KB, large enough to be told by its changes.
    std::uint64_t next_id = 1;
    auto entry = [&](const std::string& text) {
        tov::ClipItem item;
        item.id = next_id++;
        item.text = text;
        item.created_at = 1700000000 + item.id;
        return item;
    };
    {
        Items items;
        for (int i = 0; i < 1000; ++i) {
            tov::ClipItem item = entry("entry " + std::to_string(i) + " caf\xc3\xa9 \xf0\x9f\x98\x80 \"quoted\" " + std::string(170, 'x'));
            item.pinned = i % 97 == 5;
            if (i % 10 == 0) item.tags = {"work"};
            items.push_back(std::move(item));
        }
        std::lock_guard<std::mutex> lock(g_history.mutex);
        g_history.state.history.replace(std::move(items));
    }
    // The page's replies are noted, to tell a difference from a whole answer.
    page_eval("main", R"(
        const handler = window.webkit.messageHandlers.tovarine;
        const post = handler.postMessage.bind(handler);
        // The engine makes the handler's script object anew once nothing holds it, and
        // the wrapper set on it below would be lost with it: the page holds it.
        window.wrappedHandler = handler;
        window.replies = [];
        handler.postMessage = async (message) => { const reply = await post(message); window.replies.push(reply); return reply; };
        window.lastList = await window.bridge.invokeList('test_history');
        return window.lastList.length;
    )");
    auto edit = [](const std::function<void(Items&)>& change) {
        std::lock_guard<std::mutex> lock(g_history.mutex);
        g_history.state.history.edit(change);
    };
    const struct {
        const char* name;
        std::function<void()> change;
        bool unchanged;
        bool told_by_change = true;
    } cases[] = {
        {"a new entry", [&] { edit([&](Items& items) { items.push_back(entry("a new copy \xe2\x96\x88")); }); }, false},
        {"a copy again of an old entry, which moves to the top with a new id",
         [&] {
             edit([&](Items& items) {
                 auto old = std::find_if(items.begin(), items.end(), [](const tov::ClipItem& c) { return c.id == 400; });
                 tov::ClipItem item = *old;
                 items.erase(old);
                 item.id = next_id++;
                 item.created_at = 1800000000;
                 items.push_back(std::move(item));
             });
         },
         false},
        {"a pin", [&] { edit([](Items& items) { items[300].pinned = true; }); }, false},
        {"a tag", [&] { edit([](Items& items) { items[650].tags.push_back("new \xe2\x80\x94 tag"); }); }, false},
        {"a delete", [&] { edit([](Items& items) { tov::remove_entry_by_id(items, 700); }); }, false},
        {"a copy at the limit, which trims the oldest",
         [&] {
             edit([&](Items& items) {
                 const std::size_t limit = items.size();
                 items.push_back(entry("at the limit"));
                 tov::trim_history(items, limit, tov::TrimRule::SmallestIds);
             });
         },
         false},
        {"an entry hidden from MCP clients, which leaves the history as it was", [] {}, true},
        {"an MCP add_clip",
         [&] {
             edit([&](Items& items) {
                 items.push_back(entry("added by a client"));
                 tov::trim_history(items, 5000, tov::TrimRule::ListOrderKeepingLast);
             });
         },
         false},
        // What is left is small enough to come whole in the reply.
        {"a clear, which keeps the pinned entries", [&] { edit([](Items& items) { tov::keep_pinned_entries(items); }); },
         false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        const json fresh = json::parse(*tov::get_history_answer(g_history).text);
        const json seen = page_json("main", R"(
            window.replies.length = 0;
            const list = await window.bridge.invokeList('test_history');
            const reply = window.replies[0];
            const same = list === window.lastList;
            window.lastList = list;
            const kinds = window.replies.map((r) => (r !== null && typeof r === 'object' ? {number: r.number, answer: r.answer, delta: typeof r.delta} : typeof r));
            return {list, same, kinds, delta: reply !== null && typeof reply === 'object' && reply.delta !== undefined};
        )");
        EXPECT_EQ(seen["list"], fresh);
        EXPECT_EQ(seen["delta"], c.told_by_change) << "the replies: " << seen["kinds"];
        EXPECT_EQ(seen["same"], c.unchanged) << "an unchanged answer gives the very same list";
    }
}

TEST(ShellState, CommandsRunOneAtATimeOffTheMainLoopAndAnswerInOrder) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    // A held command, then calls behind it of each kind: a program command, a refused
    // one, a window service and a window command. None overtakes the held one.
    page_eval("main", R"(
        window.order = [];
        const note = (name, p) => p.then((v) => window.order.push([name, v]), (e) => window.order.push([name, 'rejected', e]));
        note('hold', window.bridge.invoke('test_hold'));
        note('echo', window.bridge.invoke('test_echo', {n: 1}));
        note('fail', window.bridge.invoke('test_fail', {why: 'late'}));
        note('windows', window.bridge.invoke('plugin:window|get_all_windows'));
        note('settings', window.bridge.invoke('open_settings'));
        return true;)");
    ASSERT_TRUE(eventually([] { return holding.load(); }));
    // The GTK loop keeps running while the command works.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(tov::run_on_main(g_run_parts.main_loop, [] { return 42; }), 42);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(page_json("main", "return window.order;"), json::array());
    hold_released.set_value();
    ASSERT_TRUE(eventually([] { return page_json("main", "return window.order.length;") == json(5); }));
    EXPECT_EQ(page_json("main", "return window.order;"),
              J(R"([["hold","held"],["echo",{"n":1}],["fail","rejected","it failed: late"],
                    ["windows",["main","settings"]],["settings",null]])"));
    EXPECT_TRUE(settings_opened_on_main.load());
    EXPECT_FALSE(dispatched_on_main.load());
}

// Keeps the main loop busy with a call that waits until the test lets it go (at the
// latest when the object goes, so a failed test never leaves the loop stuck).
struct BusyLoop {
    std::promise<void> release;
    bool released = false;
    bool started = false;
    BusyLoop() {
        std::shared_future<void> wait = release.get_future().share();
        auto busy = std::make_shared<std::atomic<bool>>(false);
        tov::post_to_main([wait, busy] {
            *busy = true;
            wait.wait();
        });
        started = eventually([busy] { return busy->load(); });
    }
    ~BusyLoop() { let_go(); }
    void let_go() {
        if (!released) release.set_value();
        released = true;
    }
};

TEST(ShellState, AWaitForAMainLoopThatDoesNotTakeTheCallIsBoundedAndTheCallDropped) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    BusyLoop loop;
    ASSERT_TRUE(loop.started);

    std::atomic<bool> ran{false};
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(tov::run_on_main(g_run_parts.main_loop, [&] { ran = true; return 1; }, 300ms), std::nullopt);
    const auto waited = std::chrono::steady_clock::now() - before;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 5s);
    EXPECT_FALSE(tov::run_on_main(g_run_parts.main_loop, [&] { ran = true; }, 100ms));

    // Once the loop goes on, the dropped calls stay dropped and new ones are answered.
    loop.let_go();
    EXPECT_EQ(tov::run_on_main(g_run_parts.main_loop, [] { return 2; }), 2);
    EXPECT_TRUE(tov::run_on_main(g_run_parts.main_loop, [] {}));
    EXPECT_FALSE(ran.load());
}

// The global shortcut on the real shell and X server, while the main loop is busy: two
// presses 0.2 s apart reach the program long before the loop can act, and toggle the
// history window once, as they would on an idle machine.
TEST(ShellState, TwoQuickShortcutPressesUnderABusyLoopToggleOnce) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    g_app->hide_window("settings");
    g_app->hide_window("main");
    ASSERT_EQ(error_of(tov::register_shortcut(*g_app, "Ctrl+Shift+F7")), std::nullopt);

    BusyLoop loop;
    ASSERT_TRUE(loop.started);
    ASSERT_EQ(std::system("xdotool key ctrl+shift+F7 sleep 0.2 key ctrl+shift+F7"), 0);
    std::this_thread::sleep_for(1500ms);  // the loop stays busy well past both presses
    loop.let_go();

    ASSERT_TRUE(eventually([] { return g_app->is_window_visible("main"); }));
    std::this_thread::sleep_for(1500ms);  // time for a second toggle that must not come
    EXPECT_TRUE(g_app->is_window_visible("main"));

    // A third press, well apart, hides it again.
    ASSERT_EQ(std::system("xdotool key ctrl+shift+F7"), 0);
    EXPECT_TRUE(eventually([] { return !g_app->is_window_visible("main"); }));
    tov::pause_shortcut(*g_app);
}

TEST(ShellState, StoredPicturesAreServedByKey) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    const auto folder = tov::xdg_app_data_folder();
    ASSERT_TRUE(folder.has_value());
    std::filesystem::create_directories(*folder / "images");
    const std::string bmp = std::string("BM") + std::string(60, '\x01');
    std::ofstream(*folder / "images" / "00112233aabbccdd.bin", std::ios::binary) << bmp;
    // A folder where a picture should be is a picture that cannot be read.
    std::filesystem::create_directories(*folder / "images" / "00112233aabbccdf.bin" / "inside");
    const std::string fetch = R"(const r = await fetch(path); const b = await r.arrayBuffer();
        return {status: r.status, type: r.headers.get('content-type'), size: b.byteLength};)";
    EXPECT_EQ(page_json("main", "const path = '/clip-image/00112233aabbccdd';" + fetch),
              J(R"({"status":200,"type":"image/bmp","size":62})"));
    for (const char* path : {"/clip-image/00112233aabbccde", "/clip-image/00112233aabbccdf",
                             "/clip-image/00112233AABBCCDD", "/clip-image/0011",
                             "/clip-image/..%2F..%2Fetc%2Fpasswd"}) {
        SCOPED_TRACE(path);
        const std::string answer = page_eval("main", std::string("const path = '") + path + "';" + fetch);
        EXPECT_NE(answer.find("\"status\":404"), std::string::npos) << answer;
    }
    // Page files come with their types; no answer sets a content-security policy.
    EXPECT_EQ(page_json("main", R"(const r = await fetch('/bridge.js');
        return [r.status, r.headers.get('content-type'), r.headers.get('content-security-policy')];)"),
              J(R"([200,"text/javascript",null])"));
}

TEST(ShellState, EventsFromAWorkerThreadReachListeningPages) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    std::thread([] { g_app->emit_event("test-event", json{{"n", 1}, {"text", "caf\xc3\xa9"}}); }).join();
    ASSERT_TRUE(eventually([] {
        return page_eval("main", "return window.received.length;") == "1" &&
               page_eval("settings", "return window.received.length;") == "1";
    }));
    EXPECT_EQ(page_json("main", "return window.received[0];"), J(R"({"n":1,"text":"café"})"));
    std::thread([] { g_app->emit_event("other-event", json{{"n", 9}}); }).join();

    // After unlisten the page hears no more of it; the other page still does.
    EXPECT_EQ(page_eval("main", "window.stopTestEvent(); return true;"), "true");
    ASSERT_TRUE(eventually([] {
        return tov::run_on_main(g_run_parts.main_loop, [] {
            auto* w = tov::find_shell_window(g_app->shell(), "main");
            return w && w->listeners.count("test-event") == 0;
        }).value_or(false);
    }));
    std::thread([] { g_app->emit_event("test-event", json{{"n", 2}}); }).join();
    ASSERT_TRUE(eventually([] { return page_eval("settings", "return window.received.length;") == "2"; }));
    EXPECT_EQ(page_json("settings", "return window.received[1];"), J(R"({"n":2})"));
    EXPECT_EQ(page_eval("main", "return window.received.length;"), "1");

    // A page may emit to the other window, but not the shell's own focus events.
    EXPECT_EQ(invoke_in("main", "plugin:event|emit_to", R"({"target": "settings", "event": "test-event", "payload": 3})"),
              J(R"({"resolved":null})"));
    ASSERT_TRUE(eventually([] { return page_eval("settings", "return window.received.length;") == "3"; }));
    EXPECT_TRUE(invoke_in("main", "plugin:event|emit", R"({"event": "tovarine://focus"})").contains("rejected"));
}

std::string last_focus(const std::string& label) {
    return page_eval(label, "return window.focusChanges.length ? window.focusChanges[window.focusChanges.length - 1] : null;");
}

TEST(ShellState, FocusGainedAndLostReachThePage) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    g_app->show_window("main");
    g_app->focus_window("main");
    ASSERT_TRUE(eventually([] { return last_focus("main") == "true"; })) << last_focus("main");

    g_app->show_window("settings");
    g_app->focus_window("settings");
    EXPECT_TRUE(eventually([] { return last_focus("settings") == "true"; })) << last_focus("settings");
    EXPECT_TRUE(eventually([] { return last_focus("main") == "false"; })) << last_focus("main");
    EXPECT_EQ(invoke_in("settings", "plugin:window|is_focused", "{}"), J(R"({"resolved":true})"));

    // Hiding the focused window tells its page at once.
    EXPECT_EQ(invoke_in("settings", "plugin:window|hide", R"({"label": "settings"})"), J(R"({"resolved":null})"));
    EXPECT_FALSE(g_app->is_window_visible("settings"));
    EXPECT_EQ(last_focus("settings"), "false");
}

TEST(ShellState, APressOnTheTitleBarMovesTheWindow) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    g_app->show_window("main");
    g_app->focus_window("main");
    const unsigned long xid = xid_of("main");
    ASSERT_TRUE(eventually([&] { return xwininfo(xid).find("Map State: IsViewable") != std::string::npos; }));
    ASSERT_TRUE(eventually([] { return last_focus("main") == "true"; }));
    const Geometry before = geometry_of(xid);
    const std::string x = std::to_string(before.x + 200), y = std::to_string(before.y + 20);
    run_command("xdotool mousemove " + x + " " + y + " mousedown 1");
    // The window manager moves the window while the button is held.
    bool moved = eventually([&] {
        run_command("xdotool mousemove_relative 10 8");
        const Geometry now = geometry_of(xid);
        return now.x != before.x || now.y != before.y;
    });
    run_command("xdotool mouseup 1");
    EXPECT_TRUE(moved);
    // A press on the page outside the title bar moves nothing.
    ASSERT_TRUE(eventually([&] { return xwininfo(xid).find("Map State: IsViewable") != std::string::npos; }));
    const Geometry placed = geometry_of(xid);
    run_command("xdotool mousemove " + std::to_string(placed.x + 200) + " " + std::to_string(placed.y + 300) +
                " mousedown 1 mousemove_relative 30 30 mousemove_relative 30 30");
    run_command("xdotool mouseup 1");
    const Geometry after = geometry_of(xid);
    EXPECT_EQ(after.x, placed.x);
    EXPECT_EQ(after.y, placed.y);
}

TEST(ShellState, ReplacementSettingsWindowIsBuiltWhenTheOldOneIsGone) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    EXPECT_TRUE(invoke_in("settings", "plugin:window|close", "{}").contains("resolved"));
    ASSERT_TRUE(eventually([] { return !g_app->has_window("settings"); }));
    EXPECT_FALSE(g_app->is_window_visible("settings"));
    g_app->build_settings_window();
    ASSERT_TRUE(g_app->has_window("settings"));
    EXPECT_TRUE(g_app->is_window_visible("settings"));
    ASSERT_TRUE(eventually([] { return page_ready("settings"); }));
    EXPECT_EQ(page_eval("settings", "return location.pathname;"), "\"/settings\"");
    EXPECT_EQ(invoke_in("settings", "plugin:window|title", "{}"), J(R"({"resolved":"Tovarine Settings"})"));
    EXPECT_EQ(invoke_in("settings", "plugin:window|is_resizable", "{}"), J(R"({"resolved":true})"));
    // Made larger, it shows all of itself: its outline follows its size.
    const unsigned long xid = xid_of("settings");
    run_command("xdotool windowsize " + std::to_string(xid) + " 640 700");
    auto shape = [&] { return run_command("xwininfo -shape -id " + std::to_string(xid)); };
    EXPECT_TRUE(eventually([&] { return shape().find("Window shape extents:  640x700") != std::string::npos; }))
        << shape();
    // A second build while it exists changes nothing.
    g_app->build_settings_window();
    EXPECT_EQ(invoke_in("main", "plugin:window|get_all_windows", "{}"), J(R"({"resolved":["main","settings"]})"));
}

// The engine pauses the animation frames and slows the timers of a page it knows to be
// hidden: a hidden window's page must be told, not only left undrawn.
TEST(ShellState, AHiddenWindowsPageIsHiddenToTheEngineAndVisibleAgainWhenShown) {
    ASSERT_TRUE(set_up_done_and_pages_ready());
    const bool was_visible = g_app->is_window_visible("main");
    auto state = [] { return page_eval("main", "return document.visibilityState;"); };
    g_app->hide_window("main");
    EXPECT_TRUE(eventually([&] { return state() == "\"hidden\""; })) << state();
    // No animation frame comes while hidden.
    EXPECT_EQ(page_eval("main", "return await new Promise(done => { requestAnimationFrame(() => done('frame')); "
                                "setTimeout(() => done('none'), 1500); });"),
              "\"none\"");
    g_app->show_window("main");
    EXPECT_TRUE(eventually([&] { return state() == "\"visible\""; })) << state();
    EXPECT_EQ(page_eval("main", "return await new Promise(done => requestAnimationFrame(() => done('frame')));"),
              "\"frame\"");
    if (!was_visible) g_app->hide_window("main");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tov::ShellStart start;
    start.run_parts = &g_run_parts;
    start.context = tov::build_context_on_own_thread(tov::shell_test_page_files());
    start.hooks.program_command = test_dispatcher;
    start.hooks.page_call_gate = &g_gate;
    std::unique_ptr<tov::ports::HotKeys> hot_keys = tov::platform::make_x11_hot_keys();
    start.services.hot_keys = hot_keys.get();
    start.setup = [](tov::AppHandle& app) -> tov::Outcome {
        g_app = dynamic_cast<tov::ShellAppHandle*>(&app);
        std::thread([] { tov::quit_shell(RUN_ALL_TESTS()); }).detach();
        return tov::Outcome::success();
    };
    return tov::run_shell(std::move(start));
}
