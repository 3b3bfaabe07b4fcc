// The GTK main thread: every window and web-view operation runs there. Other threads
// hand work over and, where they need the result, wait for it.
#pragma once

#include <functional>
#include <memory>
#include <future>
#include <type_traits>
#include <utility>

namespace tov {

// Records the calling thread as the one that runs the GTK event loop.
void mark_main_thread();
bool on_main_thread();

// Queues fn to run on the main loop and returns at once. Calls queued from one thread
// run in the order they were queued.
void post_to_main(std::function<void()> fn);

// Runs fn on the main thread: at once when already there, otherwise queued and waited
// for. Answers fn's result.
template <class F>
auto run_on_main(F&& fn) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (on_main_thread()) return fn();
    // The promise is shared with the posted call: the waiter may wake and return while
    // set_value is still finishing on the main thread.
    auto done = std::make_shared<std::promise<R>>();
    auto result = done->get_future();
    post_to_main([&fn, done] {
        if constexpr (std::is_void_v<R>) {
            fn();
            done->set_value();
        } else {
            done->set_value(fn());
        }
    });
    return result.get();
}

}  // namespace tov
