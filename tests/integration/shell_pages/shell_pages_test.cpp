// The program's own pages in the shell: both windows load them from the embedded table
// and a shown window paints them.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>

#include <unistd.h>

#include "context/app_context.h"
#include "context/generated_pages.h"
#include "shell/main_thread.h"
#include "shell/shell_app_handle.h"
#include "shell/shell_run.h"
#include "shell/shell_runtime.h"

namespace {

using namespace std::chrono_literals;

tov::ShellAppHandle* g_app = nullptr;

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return condition();
}

void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* done = static_cast<std::shared_ptr<std::promise<std::string>>*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    std::string text = "undefined";
    if (error) {
        text = std::string("error: ") + error->message;
        g_error_free(error);
    } else if (value && !jsc_value_is_undefined(value)) {
        char* j = jsc_value_to_json(value, 0);
        if (j) text = j;
        g_free(j);
    }
    if (value) g_object_unref(value);
    (*done)->set_value(text);
    delete done;
}

std::string page_eval(const std::string& label, const std::string& body) {
    auto done = std::make_shared<std::promise<std::string>>();
    auto result = done->get_future();
    tov::post_to_main([done, label, body] {
        tov::ShellWindow* w = tov::find_shell_window(g_app->shell(), label);
        if (!w || !w->view) {
            done->set_value("error: no window");
            return;
        }
        webkit_web_view_call_async_javascript_function(w->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_js_done, new std::shared_ptr<std::promise<std::string>>(done));
    });
    if (result.wait_for(20s) != std::future_status::ready) return "error: timeout";
    return result.get();
}

std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

unsigned long xid_of(const std::string& label) {
    return tov::run_on_main([&]() -> unsigned long {
        tov::ShellWindow* w = tov::find_shell_window(g_app->shell(), label);
        if (!w || !w->window || !gtk_widget_get_window(w->window)) return 0;
        return gdk_x11_window_get_xid(gtk_widget_get_window(w->window));
    });
}

// Both pages mount into the page shell's "#app" and draw their own content.
bool page_mounted(const std::string& label) {
    return page_eval(label, "const app = document.getElementById('app'); return !!app && app.childElementCount > 0;") ==
           "true";
}

TEST(ShellPages, BothWindowsLoadTheProgramPages) {
    ASSERT_TRUE(eventually([] { return page_mounted("main") && page_mounted("settings"); }))
        << page_eval("main", "return document.documentElement.outerHTML.slice(0, 2000);");
    EXPECT_EQ(page_eval("main", "return location.pathname;"), "\"/\"");
    EXPECT_EQ(page_eval("settings", "return location.pathname;"), "\"/settings\"");
    EXPECT_EQ(page_eval("main", "return document.title;"), "\"Tovarine\"");
    // The style sheet and the bundled font came from the embedded table.
    EXPECT_EQ(page_eval("main", "return document.styleSheets.length > 0;"), "true");
}

TEST(ShellPages, AShownWindowPaintsItsPage) {
    g_app->show_window("main");
    g_app->focus_window("main");
    const unsigned long xid = xid_of("main");
    ASSERT_TRUE(eventually([&] { return run_command("xwininfo -id " + std::to_string(xid)).find("IsViewable") != std::string::npos; }));
    const std::string info = run_command("xwininfo -id " + std::to_string(xid));
    std::smatch mx, my;
    ASSERT_TRUE(std::regex_search(info, mx, std::regex(R"(Absolute upper-left X:\s+(-?\d+))")));
    ASSERT_TRUE(std::regex_search(info, my, std::regex(R"(Absolute upper-left Y:\s+(-?\d+))")));
    const std::string crop = "400x600+" + std::string(mx[1]) + "+" + std::string(my[1]);
    const std::string shot = (std::filesystem::temp_directory_path() / ("tov-shell-pages-" + std::to_string(getpid()) + ".png")).string();
    // Not blank: the page's surfaces and text give the window many colours.
    std::string colours;
    const bool painted = eventually([&] {
        run_command("import -window root -crop " + crop + " +repage " + shot);
        colours = run_command("identify -format '%k' " + shot);
        return std::atoi(colours.c_str()) >= 8;
    });
    EXPECT_TRUE(painted) << "distinct colours: " << colours;
    std::filesystem::remove(shot);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tov::ShellStart start;
    start.context = tov::build_context_on_own_thread(tov::generated_page_files());
    start.setup = [](tov::AppHandle& app) -> std::optional<std::string> {
        g_app = dynamic_cast<tov::ShellAppHandle*>(&app);
        std::thread([] { tov::quit_shell(RUN_ALL_TESTS()); }).detach();
        return std::nullopt;
    };
    return tov::run_shell(std::move(start));
}
