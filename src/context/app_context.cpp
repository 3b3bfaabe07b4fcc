/*
 * Fills the fixed program description from constants: two window definitions, the icon and the
 * page table it is handed. The building runs on a separate thread with a larger stack, while the
 * calling thread waits in a join and then moves the result out. The remaining functions work on
 * finished definitions, turning a window's url into a page path or deriving a new settings window
 * from the configured one.
 */
#include "context/app_context.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "core/app_paths.h"
#include "core/named_thread.h"
#include "core/window_labels.h"

namespace tov {
namespace {

// The two windows share every setting but identity and size: created hidden, frameless,
// transparent, fixed in size, above other windows and absent from the task bar.
WindowDefinition program_window(std::string label, std::string url, std::string title, double width,
                                double height) {
    WindowDefinition w;
    w.label = std::move(label);
    w.url = std::move(url);
    w.title = std::move(title);
    w.width = width;
    w.height = height;
    w.visible = false;
    w.decorations = false;
    w.transparent = true;
    w.resizable = false;
    w.always_on_top = true;
    w.skip_taskbar = true;
    return w;
}

[[noreturn]] void fatal(const char* message) {
    std::fprintf(stderr, "tovarine: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

// Lives on the stack of the thread that waits. The join keeps it alive and orders the accesses, so
// no lock is needed; a context still empty after the join means failure.
struct ContextThread {
    EmbeddedPageFiles pages;
    std::optional<AppContext> context;
};

void* context_thread_entry(void* arg) {
    auto* job = static_cast<ContextThread*>(arg);
    // Made with pthread_create for its large stack, so named here.
    name_this_thread("tov-context");
    // An exception leaving a thread's entry function would end the process at once; caught here,
    // it becomes an empty context that the waiting thread reports with its own message.
    try {
        job->context = context_thread_main(job->pages);
    } catch (const std::exception&) {
        job->context.reset();
    }
    return nullptr;
}

}  // namespace

std::string window_page_path(const WindowDefinition& window) {
    // An empty url and "/" also mean the root; "settings" becomes "/settings", while "/settings"
    // is returned as it is.
    if (window.url == "index.html" || window.url.empty() || window.url == "/") return "/";
    if (window.url.front() == '/') return window.url;
    return "/" + window.url;
}

std::optional<WindowDefinition> replacement_settings_window(const AppContext& context) {
    for (const WindowDefinition& configured : context.config.windows) {
        if (configured.label != kSettingsWindow) continue;
        // Changes go to a copy, so the configured entry keeps its values; size, url and the
        // frameless look carry over.
        WindowDefinition w = configured;
        w.title = "Tovarine Settings";
        w.resizable = true;
        w.visible = true;
        w.focus = true;
        return w;
    }
    return std::nullopt;
}

AppContext build_generated_context(EmbeddedPageFiles pages) {
    AppContext ctx;
    ctx.config.product_name = "Tovarine";
    ctx.config.version = "0.4.0";
    ctx.config.identifier = kAppIdentifier;
    ctx.config.windows.push_back(program_window(std::string(kMainWindow), "index.html", "Tovarine", 400, 600));
    ctx.config.windows.push_back(
        program_window(std::string(kSettingsWindow), "/settings", "Tovarine \u2014 Settings", 480, 520));
    ctx.pages = pages;
    ctx.default_window_icon = clipboard_icon();
    return ctx;
}

AppContext context_thread_main(EmbeddedPageFiles pages) { return build_generated_context(pages); }

AppContext build_context_on_own_thread(EmbeddedPageFiles pages) {
    ContextThread job{pages, std::nullopt};
    pthread_attr_t attr;
    pthread_t thread;
    if (pthread_attr_init(&attr) != 0) fatal("unable to create thread with 8MiB stack");
    // The thread is created only if the stack size was accepted. When either step fails, the
    // thread id was never set, so the join below must not be reached.
    const bool started = pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                         pthread_create(&thread, &attr, context_thread_entry, &job) == 0;
    pthread_attr_destroy(&attr);
    if (!started) fatal("unable to create thread with 8MiB stack");
    if (pthread_join(thread, nullptr) != 0 || !job.context)
        fatal("the generated application context failed during creation");
    return std::move(*job.context);
}

}  // namespace tov
