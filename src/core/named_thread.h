// Every thread of the program starts here under a name of its own, so that `top -H`,
// `ps -L` and a debugger tell them apart. The kinds of thread, who owns each and how it
// ends are listed at the top of app/run.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <thread>
#include <utility>

namespace tov {

// Linux keeps at most 15 bytes of a thread's name.
inline constexpr std::size_t kThreadNameLimit = 15;

// The calling thread takes the name, cut to the limit where longer (the kernel would
// refuse it whole).
void name_this_thread(const std::string& name);

// A thread that takes the name before it runs `body`.
template <typename Body>
std::thread start_named_thread(std::string name, Body&& body) {
    return std::thread([name = std::move(name), body = std::forward<Body>(body)]() mutable {
        name_this_thread(name);
        body();
    });
}

}  // namespace tov
