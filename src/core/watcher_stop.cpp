#include "core/watcher_stop.h"

#include <condition_variable>
#include <mutex>

namespace tov {
namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_stop = false;
int g_running = 0;

}  // namespace

void request_watcher_stop() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_stop = true;
    }
    g_changed.notify_all();
}

void clear_watcher_stop() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_stop = false;
}

bool watcher_stop_requested() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_stop;
}

void note_watcher_running(bool running) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_running += running ? 1 : -1;
    }
    g_changed.notify_all();
}

bool wait_for_watcher_end(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(g_mutex);
    return g_changed.wait_for(lock, limit, [] { return g_running == 0; });
}

}  // namespace tov
