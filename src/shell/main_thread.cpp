#include "shell/main_thread.h"

#include <atomic>
#include <thread>

#include <glib.h>

namespace tov {
namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_posted(gpointer data) {
    auto* fn = static_cast<std::function<void()>*>(data);
    (*fn)();
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void post_to_main(std::function<void()> fn) {
    // An idle source of default priority on the default context: sources of one
    // priority run in the order they were attached.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(fn)), free_posted);
}

}  // namespace tov
