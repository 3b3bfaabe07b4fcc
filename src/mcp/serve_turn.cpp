/*
 * A thread-local pointer to the lock of the request being handled lets code deep inside a handler
 * release it without having it passed down.
 */
#include "mcp/serve_turn.h"

namespace tov {
namespace {

thread_local std::unique_lock<std::mutex>* t_turn = nullptr;

}  // namespace

void run_holding_turn(std::unique_lock<std::mutex>& turn, const std::function<void()>& handle) {
    // The former pointer is put back on every way out, so nested calls work.
    std::unique_lock<std::mutex>* outer = t_turn;
    t_turn = &turn;
    try {
        handle();
    } catch (...) {
        t_turn = outer;
        throw;
    }
    t_turn = outer;
}

void wait_outside_turn(const std::function<void()>& wait) {
    std::unique_lock<std::mutex>* turn = t_turn;
    if (!turn || !turn->owns_lock()) {
        wait();
        return;
    }
    turn->unlock();
    try {
        wait();
    } catch (...) {
        // Retaken before the exception travels on, because callers expect to hold the turn.
        turn->lock();
        throw;
    }
    turn->lock();
}

}  // namespace tov
