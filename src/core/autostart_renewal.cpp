/*
 * Compares the program named by the log-in entry with the running one and rewrites the entry only
 * when they differ, so a current entry costs no write.
 */
#include "core/autostart_renewal.h"

#include <cstdio>

namespace tov {

void renew_autostart_entry(ports::Autostart& autostart) {
    const std::optional<std::string> starts = autostart.entry_program();
    if (!starts) return;
    const std::string running = autostart.program();
    if (*starts == running) return;
    if (Outcome written = autostart.enable(); written.failed()) {
        std::fprintf(stderr, "tovarine: the start-at-log-in entry starts %s, not this copy %s: %s\n", starts->c_str(),
                     running.c_str(), written.error().c_str());
        std::fflush(stderr);
    }
}

}  // namespace tov
