// Requests are handled one at a time: a request holds the server's turn while it is
// handled. A request that waits for the user gives the turn up for the wait, so the
// others are served meanwhile, and takes it back before it goes on.
#pragma once

#include <functional>
#include <mutex>

namespace tov {

// Runs handle while holding turn (locked by the caller); inside it,
// wait_outside_turn may release and retake it.
void run_holding_turn(std::unique_lock<std::mutex>& turn, const std::function<void()>& handle);

// Runs wait without the current thread's turn (just runs it when the thread holds none).
void wait_outside_turn(const std::function<void()>& wait);

}  // namespace tov
