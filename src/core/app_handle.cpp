/*
 * Free functions that forward to the handle; a state not yet placed comes back as null from one,
 * while another prints a message and aborts.
 */
#include "core/app_handle.h"

#include <cstdio>
#include <cstdlib>

namespace tov {

SharedState* managed_state_or_null(AppHandle& app) { return app.managed_state(); }

SharedState& managed_state_or_die(AppHandle& app) {
    SharedState* s = app.managed_state();
    if (!s) {
        std::fputs("tovarine: the managed AppState was never placed in the shell\n", stderr);
        std::abort();
    }
    return *s;
}

std::optional<std::filesystem::path> app_data_folder(AppHandle& app) { return app.app_data_folder(); }

}  // namespace tov
