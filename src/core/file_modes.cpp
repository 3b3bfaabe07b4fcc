/*
 * Remembers the umask that was in force before the narrowing, so it can still be asked for
 * afterwards.
 */
#include "core/file_modes.h"

#include <sys/stat.h>

#include <atomic>

namespace tov {

namespace {

std::atomic<bool> narrowed{false};
std::atomic<mode_t> started_with{0};

}  // namespace

void narrow_umask() {
    if (narrowed.exchange(true)) return;
    started_with = ::umask(077);
}

mode_t user_umask() {
    if (narrowed) return started_with;
    // umask can be read only by setting it, so the old value is put back at once.
    const mode_t now = ::umask(077);
    ::umask(now);
    return now;
}

}  // namespace tov
