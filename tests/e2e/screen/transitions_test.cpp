// Every change of a page, in both windows of the real program and in both schemes, leaves
// exactly what the page draws now: the X server's picture after the change is compared
// with the same view drawn anew (the window hidden until the web engine has dropped the
// picture it kept, then shown again). One program start serves the part of the table of a
// scheme and window; a failing row leaves both pictures and their difference in
// TOV_SCREEN_OUT.
#include <atomic>
#include <fstream>
#include <memory>
#include <functional>
#include <map>
#include <thread>

#include <httplib.h>

#include "pages_fixture.h"
#include "window_pictures.h"

namespace tov::e2e {
namespace {

// Places on the history window (400 x 600), relative to its corner.
constexpr int kClearQueryX = 366, kSearchY = 64;
constexpr int kChipY = 103, kAllChipX = 28, kDebChipX = 68, kSoloChipX = 115;
constexpr int kFirstRowY = 144, kRowPitch = 44, kRowTextX = 120;
constexpr int kPinX = 339, kDeleteX = 367;
constexpr int kClearHistoryX = 345, kFooterY = 580;
constexpr int kGearX = 348, kGearY = 24;
// The list, between the tag bar and the footer.
constexpr int kListTop = 120, kListBottom = 560;
// The search box, whose border shows whether it has the keyboard.
constexpr RowBand kSearchBox{40, 90};
// The line of the empty list's message ("No results", "No results for "qqq"").
constexpr RowBand kEmptyMessage{344, 372};
// Places on the settings window (480 x 520).
constexpr int kCloseX = 453, kCloseY = 23, kTabY = 61;
constexpr int kTabX[] = {49, 110, 168, 226, 307};
const char* const kTabName[] = {"General", "Slots", "History", "MCP", "Usage Statistics"};
// Where the pointer rests when it takes no part: outside both windows.
constexpr int kRestX = 1275, kRestY = 1020;

// Waits long enough for the web engine to drop the picture of a hidden view (it does so
// two seconds after the view went out of sight), so the next show draws everything anew.
constexpr auto kDropWait = 2300ms;

const std::string kToken(64, 'e');

int row_y(int index) { return kFirstRowY + index * kRowPitch; }

// Without --sync, which waits for ever when the pointer is there already.
void move_pointer(int x, int y) {
    command_output("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " 2>/dev/null");
    std::this_thread::sleep_for(50ms);
}
void move_pointer_in(const WindowBox& w, int dx, int dy) { move_pointer(w.x + dx, w.y + dy); }
void click_at(const WindowBox& w, int dx, int dy) {
    move_pointer_in(w, dx, dy);
    command_output("xdotool click 1 2>/dev/null");
}
void rest_pointer() { move_pointer(kRestX, kRestY); }

enum class Window { history, settings };

// The table runs in three parts, each with a program of its own: the list's changes, what
// shows over the list (from the list those changes leave), and the settings window.
enum class Part { history_list, history_overlays, settings };

struct Session {
    ProgramProcess program;
    std::string scheme;
    Part part = Part::history_list;
    int port = 0;
    WindowBox history;
    WindowBox settings;
    std::map<std::string, ScreenArea> kept;  // pictures drawn anew, by name
    std::thread approval_call;
    std::shared_ptr<std::atomic<bool>> approval_ended = std::make_shared<std::atomic<bool>>(false);

    WindowBox& box(Window w) { return w == Window::history ? history : settings; }
    // A row that failed before the dialog was answered leaves the request waiting; it ends
    // with the program.
    ~Session() {
        if (approval_call.joinable()) approval_call.detach();
    }
};

// Whether the window shows nothing of its page yet: a window just mapped is all ground
// until the web engine's first paint, which takes seconds on a busy machine.
bool blank(const ScreenArea& a) {
    int lit = 0;
    for (std::size_t i = 0; i + 2 < a.rgb.size(); i += 3 * 7)
        if (a.rgb[i] + a.rgb[i + 1] + a.rgb[i + 2] > 24) ++lit;
    return lit < int(a.rgb.size() / (3 * 7) / 20);
}

// The window's picture once it shows its page and has stopped changing (entrances, fades
// and the caret aside).
ScreenArea settled_picture(const WindowBox& w) {
    std::this_thread::sleep_for(450ms);  // the longest entrance: 0.4 s
    ScreenArea last = window_picture(w);
    for (int i = 0; i < 100 && blank(last); ++i) {
        std::this_thread::sleep_for(100ms);
        last = window_picture(w);
    }
    for (int i = 0; i < 30; ++i) {
        std::this_thread::sleep_for(120ms);
        ScreenArea now = window_picture(w);
        if (!blank(now) && same_picture(difference(last, now, {}))) return now;
        last = now;
    }
    return last;
}

// The shortcut toggles at most once every 500 ms: presses are spaced beyond that.
std::chrono::steady_clock::time_point last_shortcut;
void press_the_shortcut() {
    std::this_thread::sleep_until(last_shortcut + 650ms);
    press_keys("ctrl+shift+v");
    last_shortcut = std::chrono::steady_clock::now();
}

bool show_history(Session& s) {
    if (!history_hidden(s.program)) return true;
    press_the_shortcut();
    auto box = wait_for_focused_history(s.program);
    if (box) s.history = *box;
    return box.has_value();
}

bool hide_history(Session& s) {
    press_the_shortcut();
    return wait_until([&] { return history_hidden(s.program); }, 10000ms);
}

// A click that only hands the focus to the history window opens nothing: clicked again.
bool open_settings(Session& s) {
    if (!show_history(s)) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        click_at(s.history, kGearX, kGearY);
        std::optional<WindowBox> box;
        if (wait_until([&] { return (box = visible_window(s.program.pid(), kSettingsTitle)).has_value(); }, 6000ms)) {
            s.settings = *box;
            return true;
        }
    }
    return false;
}

bool close_settings(Session& s) {
    click_at(s.settings, kCloseX, kCloseY);
    return wait_until([&] { return !window_visible(s.program.pid(), kSettingsTitle); }, 10000ms);
}

// The window hidden until its picture is dropped and shown again; `then` runs once it shows.
std::optional<ScreenArea> drawn_anew(Session& s, Window w, const std::function<void(Session&)>& then) {
    rest_pointer();
    const bool hidden = w == Window::history ? hide_history(s) : close_settings(s);
    if (!hidden) return std::nullopt;
    std::this_thread::sleep_for(kDropWait);
    const bool shown = w == Window::history ? show_history(s) : open_settings(s);
    if (!shown) return std::nullopt;
    if (w == Window::settings) rest_pointer();
    if (then) then(s);
    return settled_picture(s.box(w));
}

// The history as the program holds it, read by an MCP client: the entries with their pins.
std::string program_history(const Session& s) {
    httplib::Client client("127.0.0.1", s.port);
    client.set_read_timeout(10);
    httplib::Headers headers{{"Authorization", "Bearer " + kToken}, {"Accept", "application/json, text/event-stream"}};
    nlohmann::json call = {{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "tools/call"},
                           {"params", {{"name", "list_clips"}, {"arguments", {{"limit", 100}}}}}};
    auto answer = client.Post("/mcp", headers, call.dump(), "application/json");
    return answer && answer->status == 200 ? answer->body : std::string();
}

// A click of the user's that changes the history, made again once when the program has not
// taken it: on a busy machine the hovered row may not show its buttons yet when the pointer
// gets there. Returns once the program holds the change, so that the picture taken next
// is the page's answer to it and not the page before it.
void changing_history(Session& s, const std::function<void()>& click) {
    const std::string before = program_history(s);
    for (int attempt = 0; attempt < 2; ++attempt) {
        click();
        if (wait_until([&] { return program_history(s) != before; }, attempt == 0 ? 5000ms : 10000ms)) return;
    }
}

// A click on a row's action button, reached along the row as a hand would: the row is
// hovered first, which shows its buttons.
void click_row_button(Session& s, int row, int button_x) {
    changing_history(s, [&] {
        move_pointer_in(s.history, kRowTextX, row_y(row));
        std::this_thread::sleep_for(250ms);
        move_pointer_in(s.history, button_x, row_y(row));
        std::this_thread::sleep_for(250ms);
        click_at(s.history, button_x, row_y(row));
    });
}

void click_tab(Session& s, int tab) {
    click_at(s.settings, kTabX[tab], kTabY);
    rest_pointer();
}

// An MCP client asks to delete an entry; the request waits for the user's answer.
void request_approval(Session& s, int id) {
    s.approval_ended->store(false);
    s.approval_call = std::thread([port = s.port, id, ended = s.approval_ended] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(120);
        httplib::Headers headers{{"Authorization", "Bearer " + kToken}, {"Accept", "application/json, text/event-stream"}};
        nlohmann::json call = {{"jsonrpc", "2.0"},
                               {"id", 1},
                               {"method", "tools/call"},
                               {"params", {{"name", "delete_clip"}, {"arguments", {{"id", id}}}}}};
        client.Post("/mcp", headers, call.dump(), "application/json");
        ended->store(true);
    });
}

// One row of the table: a change, then its picture compared with one drawn anew.
struct Transition {
    std::string name;
    Window window;
    std::function<void(Session&)> change;
    // The picture to compare with: drawn anew right after (kept under `keep` when named),
    // or one kept by another row (`against`, earlier or later in the table).
    std::string against;
    std::string keep;
    ComparedPart part;
    bool pointer_stays = false;                // the picture is taken with the pointer where the change left it
    std::function<void(Session&)> after_show;  // run on the fresh view before its picture
    bool first_show = false;                   // the change shows the window for the first time: kept as drawn anew
};

ComparedPart list_only() { return {0, kListTop, 0, kListBottom - kListTop, {}}; }

// The history window's parts of the table.
std::vector<Transition> history_table(Part which) {
    std::vector<Transition> rows;
    auto history = [&](std::string name, std::function<void(Session&)> change, std::string against = "",
                       std::string keep = "", ComparedPart part = {}, bool pointer_stays = false) {
        rows.push_back({std::move(name), Window::history, std::move(change), std::move(against), std::move(keep),
                        std::move(part), pointer_stays, nullptr, false});
    };
    auto typed = [](const char* text) { return [text](Session&) { type_text(text); }; };
    auto click = [](int x, int y) { return [x, y](Session& s) { click_at(s.history, x, y); }; };
    // A click on a chip or a row's button takes the keyboard from the search box, which a
    // show gives back to it: the search box's lines are left out for those changes.
    const ComparedPart without_search{0, 0, 0, 0, {kSearchBox}};
    // A show empties the search, so a search's result is compared with the same rows drawn
    // anew by the tag filter (the entries holding "d", "e", "b" are those tagged "deb"), and
    // an empty result with the empty list of a tag whose one entry went, the line of the
    // message aside.
    history("search that empties the list", typed("qqq"), "no results",
            "", {0, kListTop, 0, kListBottom - kListTop, {kEmptyMessage}});
    history("clearing the search", click(kClearQueryX, kSearchY), "full list");
    history("search that narrows the list", typed("deb"), "tag deb", "", list_only());
    history("clearing the narrowing search", click(kClearQueryX, kSearchY), "full list");
    history("tag filter on", click(kDebChipX, kChipY), "", "tag deb", without_search);
    history("tag filter off", click(kAllChipX, kChipY), "full list", "", without_search);
    history("delete from the row's button with a tag filter on",
            [](Session& s) {
                click_at(s.history, kSoloChipX, kChipY);  // the tag of one entry
                std::this_thread::sleep_for(400ms);
                click_row_button(s, 0, kDeleteX);
            },
            "", "no results", without_search, true);
    history(
        "pin from the row's button",
        [](Session& s) {
            click_at(s.history, kAllChipX, kChipY);
            std::this_thread::sleep_for(400ms);
            click_row_button(s, 2, kPinX);
        },
        "", "", without_search, true);
    history("unpin from the row's button", [](Session& s) { click_row_button(s, 0, kPinX); }, "", "", without_search,
            true);
    history("delete from the row's button", [](Session& s) { click_row_button(s, 3, kDeleteX); }, "", "", without_search,
            true);
    if (which == Part::history_list) return rows;

    // From the list the changes above leave (see write_start_files), which the first show
    // draws anew as "full list".
    rows.clear();
    rows.push_back({"preview moving from one row to another", Window::history,
                    [](Session& s) {
                        move_pointer_in(s.history, kRowTextX, row_y(1));
                        std::this_thread::sleep_for(500ms);
                        move_pointer_in(s.history, kRowTextX, row_y(5));
                    },
                    "", "", {}, true, [](Session& s) { move_pointer_in(s.history, kRowTextX, row_y(5)); }, false});
    history("preview gone as the pointer leaves the window", [](Session&) { rest_pointer(); }, "full list", "",
            without_search);
    history("approval dialog shown", [](Session& s) { request_approval(s, 1); });
    history(
        "approval dialog answered",
        [](Session& s) {
            // The dialog holds the keyboard on its Deny button, whose answer leaves the list
            // as it was. A dialog that has just been shown again takes no answer for a
            // moment: Return is pressed again until the call ends.
            for (int i = 0; i < 10 && !s.approval_ended->load(); ++i) {
                press_keys("Return");
                wait_until([&] { return s.approval_ended->load(); }, 2000ms);
            }
            if (s.approval_call.joinable()) s.approval_call.join();
        },
        "full list", "", without_search);
    history(
        "history cleared from the footer",
        [](Session& s) {
            changing_history(s, [&] {
                click_at(s.history, kClearHistoryX, kFooterY);
                std::this_thread::sleep_for(400ms);
                click_at(s.history, kClearHistoryX, kFooterY);  // the confirming second click
            });
        },
        "", "", without_search);
    return rows;
}

// The settings window's part: its first show draws it anew; each other tab is drawn anew
// once, then each tab is shown after other tabs (in the dark scheme after every other one,
// in the light scheme after the one before it).
std::vector<Transition> settings_table(bool every_tab_pair) {
    std::vector<Transition> rows;
    rows.push_back({"settings shown", Window::settings, [](Session& s) { open_settings(s); }, "", "tab General", {},
                    false, nullptr, true});
    auto tab = [&](int to, bool fresh) {
        rows.push_back({std::string("settings tab ") + kTabName[to] + (fresh ? "" : " after another tab"),
                        Window::settings, [to](Session& s) { click_tab(s, to); },
                        fresh ? "" : std::string("tab ") + kTabName[to], fresh ? std::string("tab ") + kTabName[to] : "",
                        {}, false, nullptr, false});
    };
    for (int t = 1; t < 5; ++t) tab(t, true);
    // An order of clicks in which every tab follows every other tab once (from the last one).
    const std::vector<int> every_pair{0, 1, 0, 2, 0, 3, 0, 4, 1, 2, 1, 3, 1, 4, 2, 3, 2, 4, 3, 4};
    const std::vector<int> backwards{3, 2, 1, 0};
    for (int to : every_tab_pair ? every_pair : backwards) tab(to, false);
    rows.push_back({"settings tab General scrolled", Window::settings,
                    [](Session& s) {
                        click_tab(s, 0);
                        std::this_thread::sleep_for(400ms);
                        move_pointer_in(s.settings, 240, 300);
                        command_output("xdotool click --repeat 4 --delay 60 5 2>/dev/null");
                        rest_pointer();
                    },
                    "", "", {}, false, nullptr, false});
    return rows;
}

void write_start_files(Session& s) {
    const auto data = s.program.data_folder();
    std::filesystem::create_directories(data);
    const char* texts[] = {"meeting notes for thursday",
                           "deb http://deb.debian.org/debian bookworm main",
                           "invoice 2291 paid",
                           "const answer = compute(42);",
                           "https://example.org/report",
                           "debconf-set-selections < seeds",
                           "alpha release checklist",
                           "grocery list: milk, bread, eggs",
                           "review the pull request",
                           "a much longer entry of ordinary prose that runs past the width of the row"};
    nlohmann::json history = nlohmann::json::array();
    for (int i = 0; i < 10; ++i) {
        // The overlays start where the list's changes end: "invoice" and "alpha" deleted.
        if (s.part == Part::history_overlays && (i == 2 || i == 6)) continue;
        nlohmann::json tags = nlohmann::json::array();
        if (i == 1 || i == 5) tags.push_back("deb");
        if (i == 2) tags.push_back("solo");
        // Old entries: their age reads in days and does not change while the test runs.
        history.push_back({{"id", i + 1}, {"text", texts[i]}, {"pinned", false}, {"created_at", 1700000000 + i}, {"tags", tags}});
    }
    std::ofstream(data / "history.json") << history.dump();
    write_mcp_settings(s.program, s.port, kToken, {{"delete_clip", true}});
    if (s.scheme == "light") std::ofstream(data / "tovarine-settings.json") << R"({"settings":{"theme":"light"}})";
}

std::string file_stem(const std::string& scheme, const std::string& name) {
    std::string stem = scheme + "-";
    for (char c : name) stem += std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
    return stem;
}

struct PendingCheck {
    std::string name;
    ScreenArea after;
    std::string against;
    ComparedPart part;
};

void check(Session& s, const std::string& name, const ScreenArea& after, const ScreenArea& fresh,
           const ComparedPart& part) {
    const PictureDifference d = difference(after, fresh, part);
    if (same_picture(d)) return;
    auto files = save_disagreement(TOV_SCREEN_OUT, file_stem(s.scheme, name), after, fresh, part);
    ADD_FAILURE() << s.scheme << " scheme, \"" << name << "\": " << d.pixels
                  << " pixels differ from the view drawn anew; pictures: " << files[0].string() << " "
                  << files[1].string() << " " << files[2].string();
}

void run_table(const std::string& scheme, Part part) {
    Session s;
    s.scheme = scheme;
    s.part = part;
    s.port = unused_loopback_port();
    write_start_files(s);
    s.program.start();
    // Set-up has ended (the shortcut is held) once the start entry has been looked at.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(s.program.data_folder() / "autostart_initialized"); }))
        << program_log(s.program);
    rest_pointer();
    ASSERT_TRUE(show_history(s)) << program_log(s.program);
    // The first show draws the window for the first time: the full list as drawn anew.
    s.kept["full list"] = settled_picture(s.history);

    std::vector<PendingCheck> pending;
    for (const Transition& row : part == Part::settings ? settings_table(scheme == "dark") : history_table(part)) {
        SCOPED_TRACE(scheme + ": " + row.name);
        if (row.window == Window::history) {
            ASSERT_TRUE(show_history(s)) << program_log(s.program);
        }
        row.change(s);
        if (!row.pointer_stays) rest_pointer();
        ScreenArea after = settled_picture(s.box(row.window));
        if (!row.against.empty()) {
            pending.push_back({row.name, std::move(after), row.against, row.part});
            continue;
        }
        if (row.first_show) {
            s.kept[row.keep] = std::move(after);
            continue;
        }
        auto fresh = drawn_anew(s, row.window, row.after_show);
        ASSERT_TRUE(fresh) << "the window could not be shown anew; " << program_log(s.program);
        if (!row.keep.empty()) s.kept[row.keep] = *fresh;
        check(s, row.name, after, *fresh, row.part);
    }
    for (const PendingCheck& p : pending) {
        auto kept = s.kept.find(p.against);
        ASSERT_NE(kept, s.kept.end()) << p.against;
        check(s, p.name, p.after, kept->second, p.part);
    }
    if (s.approval_call.joinable()) s.approval_call.join();
}

// Six parts, each a ctest entry on a display of its own.
TEST(PagesOnScreen, EveryChangeOfTheHistoryListLeavesWhatItsPageDrawsNowInTheDarkScheme) {
    run_table("dark", Part::history_list);
}

TEST(PagesOnScreen, EveryChangeOfTheHistoryListLeavesWhatItsPageDrawsNowInTheLightScheme) {
    run_table("light", Part::history_list);
}

TEST(PagesOnScreen, WhatShowsOverTheHistoryListLeavesWhatItsPageDrawsNowInTheDarkScheme) {
    run_table("dark", Part::history_overlays);
}

TEST(PagesOnScreen, WhatShowsOverTheHistoryListLeavesWhatItsPageDrawsNowInTheLightScheme) {
    run_table("light", Part::history_overlays);
}

TEST(PagesOnScreen, EveryChangeOfTheSettingsWindowLeavesWhatItsPageDrawsNowInTheDarkScheme) {
    run_table("dark", Part::settings);
}

TEST(PagesOnScreen, EveryChangeOfTheSettingsWindowLeavesWhatItsPageDrawsNowInTheLightScheme) {
    run_table("light", Part::settings);
}

}  // namespace
}  // namespace tov::e2e
