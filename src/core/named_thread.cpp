/*
 * Gives the calling thread its name through pthreads, ignoring the result.
 */
#include "core/named_thread.h"

#include <pthread.h>

namespace tov {

void name_this_thread(const std::string& name) {
    pthread_setname_np(pthread_self(), name.substr(0, kThreadNameLimit).c_str());
}

}  // namespace tov
