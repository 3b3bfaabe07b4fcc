#include "core/settings_ops.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include "core/app_settings_file.h"
#include "core/state_file.h"

namespace tov {

std::uint64_t clamp_history_limit(std::uint64_t max) { return std::clamp(max, kMinHistoryLimit, kMaxHistoryLimit); }

Outcome set_max_history(std::uint64_t max, AppHandle& app, SharedState& shared) {
    const std::uint64_t limit = clamp_history_limit(max);
    std::string shortcut;
    std::optional<std::uint64_t> ticket;
    auto path = app_settings_path(app);
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.state.max_history = limit;
        shortcut = shared.state.current_shortcut;
        // The ticket is taken with the copy, so a later change's write is never overtaken.
        if (path) ticket = state_file_ticket(*path);
    }
    if (!ticket) return Outcome::success();
    return save_app_settings(app, limit, shortcut, *ticket);
}

std::string get_last_clip(SharedState& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    return shared.state.last_text;
}

}  // namespace tov
