// The history limit and the last clipboard text, as the pages set and read them.
#pragma once

#include <cstdint>
#include <string>

#include "core/app_handle.h"
#include "core/app_state.h"
#include "core/outcome.h"

namespace tov {

inline constexpr std::uint64_t kMinHistoryLimit = 10;
inline constexpr std::uint64_t kMaxHistoryLimit = 100000;

// The limit brought into 10..100000 (also applied to the file's value at set-up).
std::uint64_t clamp_history_limit(std::uint64_t max);

// Stores the clamped limit and saves "app_settings.json" with the current shortcut.
// The history is not shortened here: the watcher trims at its next capture.
Outcome set_max_history(std::uint64_t max, AppHandle& app, SharedState& shared);

// The last text captured or written by the program (empty until the first).
std::string get_last_clip(SharedState& shared);

}  // namespace tov
