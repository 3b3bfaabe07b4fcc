/*
 * Changes and reads the shared state under its mutex, and saves the settings once that is
 * released.
 */
#include "core/settings_ops.h"

#include <algorithm>
#include <mutex>

#include "core/app_settings_file.h"

namespace tov {

std::uint64_t clamp_history_limit(std::uint64_t max) { return std::clamp(max, kMinHistoryLimit, kMaxHistoryLimit); }

Outcome set_max_history(std::uint64_t max, AppHandle& app, SharedState& shared) {
    StateWrite write;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.state.max_history = clamp_history_limit(max);
        write = take_app_settings_write(app, shared.state);
    }
    // Outside the lock, so a slow disk holds up nobody who needs the state; a failure does not
    // undo the new limit.
    return write_state(write);
}

std::string get_last_clip(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.state.last_text;
}

}  // namespace tov
