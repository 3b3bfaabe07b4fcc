// Start at log-in: the per-user start entry of the program.
#pragma once

#include <optional>
#include <string>

#include "core/outcome.h"

namespace tov::ports {

struct Autostart {
    virtual ~Autostart() = default;
    // Whether the start entry exists.
    virtual bool is_enabled() = 0;
    // Creates (or rewrites) the start entry; the reason on failure.
    virtual Outcome enable() = 0;
    // Removes the start entry; removing a missing entry is no failure.
    virtual Outcome disable() = 0;
    // The program that the start entry starts, when the entry reads exactly as enable()
    // writes it for some program; nothing when it is missing or was edited.
    virtual std::optional<std::string> entry_program() = 0;
    // The program enable() writes the entry for: the running one.
    virtual std::string program() = 0;
};

}  // namespace tov::ports
