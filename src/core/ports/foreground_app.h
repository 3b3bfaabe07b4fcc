// The application whose window has the focus.
#pragma once

#include <optional>
#include <string>

namespace tov::ports {

struct ForegroundApp {
    virtual ~ForegroundApp() = default;
    // Full path of the executable of the focused window's process; nothing when there
    // is no focused window, it names no process, or the executable cannot be read.
    virtual std::optional<std::string> executable_path() = 0;
};

}  // namespace tov::ports
