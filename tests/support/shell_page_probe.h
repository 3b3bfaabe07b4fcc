// What the shell's test suites use to look into a running shell from the test thread:
// polling, running a script in a window's page, the X id of a window, a shell command.
#pragma once

#include <gdk/gdkx.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "shell/main_thread.h"
#include "shell/shell_app_handle.h"
#include "shell/shell_state.h"

namespace tov::testing {

inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

inline void on_page_script_done(GObject* source, GAsyncResult* result, gpointer data) {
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

// Runs an async function body in the page of a window; answers its result as JSON text.
inline std::string page_eval(ShellAppHandle& app, const std::string& label, const std::string& body) {
    auto done = std::make_shared<std::promise<std::string>>();
    auto result = done->get_future();
    post_to_main([&app, done, label, body] {
        ShellWindow* w = find_shell_window(app.shell(), label);
        if (!w || !w->view) {
            done->set_value("error: no window " + label);
            return;
        }
        webkit_web_view_call_async_javascript_function(w->view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                       on_page_script_done,
                                                       new std::shared_ptr<std::promise<std::string>>(done));
    });
    if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) return "error: timeout";
    return result.get();
}

// A shell command's output, standard error included.
inline std::string run_command(const std::string& command) {
    std::string out;
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

inline unsigned long xid_of(ShellAppHandle& app, const std::string& label) {
    return run_on_main(app.run_parts().main_loop, [&]() -> unsigned long {
        ShellWindow* w = find_shell_window(app.shell(), label);
        if (!w || !w->window || !gtk_widget_get_window(w->window)) return 0;
        return gdk_x11_window_get_xid(gtk_widget_get_window(w->window));
    }).value_or(0);
}

}  // namespace tov::testing
