// The GTK main thread: every window and web-view operation runs there. Other threads
// hand work over and, where they need the result, wait for it, bounded. The loop's
// thread and its end are marked in the run's parts (core/run_parts.h).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/run_parts.h"

namespace tov {

// Records the calling thread as the one that runs the GTK event loop.
void mark_main_thread(MainLoopMarks& loop);
bool on_main_thread(const MainLoopMarks& loop);

// Records that the GTK event loop has returned: nothing queued runs any more.
void mark_main_loop_ended(MainLoopMarks& loop);
bool main_loop_ended(const MainLoopMarks& loop);

// Queues fn to run on the main loop and returns at once. Calls queued from one thread
// run in the order they were queued.
void post_to_main(std::function<void()> fn);

// How long another thread waits for the main loop to take its call: far beyond any
// one turn of the loop, so only a loop that has stopped or hangs reaches it.
inline constexpr std::chrono::milliseconds kMainThreadWait{10000};

// What run_on_main answers: fn's result, or nothing when the call did not run; for a
// fn without a result, whether it ran.
template <class R>
using MainThreadAnswer = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;

namespace main_thread_detail {

enum class CallStep { queued, running, done, dropped };

// Shared by the waiting thread and the posted call, which may still look at it after
// the waiter gave up.
struct PendingCall {
    std::mutex mutex;
    std::condition_variable changed;
    CallStep step = CallStep::queued;
};

// One line on standard error: a call was dropped because the loop did not take it.
void report_dropped_call(std::chrono::milliseconds limit);

}  // namespace main_thread_detail

// Runs fn on the main thread: at once when already there, otherwise queued and waited
// for, at most `limit`. When the loop has ended, or does not take the call within the
// limit, the call is dropped (fn never runs) and the answer is empty. A call the loop
// has started is always waited for to its end, so fn may refer to the caller's frame.
template <class F>
auto run_on_main(const MainLoopMarks& loop, F&& fn, std::chrono::milliseconds limit = kMainThreadWait)
    -> MainThreadAnswer<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    using main_thread_detail::CallStep;
    if (on_main_thread(loop)) {
        if constexpr (std::is_void_v<R>) {
            fn();
            return true;
        } else {
            return std::optional<R>(fn());
        }
    }
    if (main_loop_ended(loop)) return {};

    auto call = std::make_shared<main_thread_detail::PendingCall>();
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
    post_to_main([&fn, &result, call] {
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            if (call->step == CallStep::dropped) return;
            call->step = CallStep::running;
        }
        if constexpr (std::is_void_v<R>) {
            fn();
            result = true;
        } else {
            result.emplace(fn());
        }
        {
            std::lock_guard<std::mutex> lock(call->mutex);
            call->step = CallStep::done;
        }
        call->changed.notify_all();
    });

    // Woken now and then to notice a loop that ended under the wait.
    constexpr std::chrono::milliseconds kLook{100};
    const auto end = std::chrono::steady_clock::now() + limit;
    std::unique_lock<std::mutex> lock(call->mutex);
    while (call->step != CallStep::done) {
        const auto now = std::chrono::steady_clock::now();
        if (call->step == CallStep::queued && (now >= end || main_loop_ended(loop))) {
            call->step = CallStep::dropped;
            lock.unlock();
            if (!main_loop_ended(loop)) main_thread_detail::report_dropped_call(limit);
            return {};
        }
        if (call->step == CallStep::running) call->changed.wait(lock);
        else call->changed.wait_for(lock, std::min<std::chrono::steady_clock::duration>(end - now, kLook));
    }
    return result;
}

}  // namespace tov
