#include "shell/main_thread.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include <glib.h>

#if defined(__SANITIZE_THREAD__)
#define TOV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TOV_THREAD_SANITIZER 1
#endif
#endif

#ifdef TOV_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace tov {
namespace {

// GLib is not built with ThreadSanitizer, so the lock that hands an idle source from
// the posting thread to the main loop is invisible to it. The posted call is marked as
// released by its poster and acquired by the loop, which is what the lock guarantees.
void handed_over(void* posted) {
#ifdef TOV_THREAD_SANITIZER
    __tsan_release(posted);
#else
    (void)posted;
#endif
}

void taken_over(void* posted) {
#ifdef TOV_THREAD_SANITIZER
    __tsan_acquire(posted);
#else
    (void)posted;
#endif
}

gboolean run_posted(gpointer data) {
    taken_over(data);
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) {
    taken_over(data);
    delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void mark_main_thread(MainLoopMarks& loop) { loop.thread = std::this_thread::get_id(); }

bool on_main_thread(const MainLoopMarks& loop) { return loop.thread.load() == std::this_thread::get_id(); }

void mark_main_loop_ended(MainLoopMarks& loop) { loop.ended = true; }

bool main_loop_ended(const MainLoopMarks& loop) { return loop.ended.load(); }

namespace main_thread_detail {

void report_dropped_call(std::chrono::milliseconds limit) {
    std::fprintf(stderr, "tovarine: the main loop did not take a call within %lld ms; the call was dropped\n",
                 static_cast<long long>(limit.count()));
}

}  // namespace main_thread_detail

void post_to_main(std::function<void()> fn) {
    // An idle source of default priority on the default context: sources of one
    // priority run in the order they were attached.
    auto* posted = new std::function<void()>(std::move(fn));
    handed_over(posted);
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, free_posted);
}

}  // namespace tov
