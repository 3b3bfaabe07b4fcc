// Start at log-in: the per-user start entry of the program.
#pragma once

#include <optional>
#include <string>

namespace tov::ports {

struct Autostart {
    virtual ~Autostart() = default;
    // Whether the start entry exists.
    virtual bool is_enabled() = 0;
    // Creates (or rewrites) the start entry; the reason on failure.
    virtual std::optional<std::string> enable() = 0;
    // Removes the start entry; removing a missing entry is no failure.
    virtual std::optional<std::string> disable() = 0;
};

}  // namespace tov::ports
