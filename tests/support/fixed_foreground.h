// The foreground application as the tests set it: an executable's path, or none known.
#pragma once

#include <optional>
#include <string>

#include "core/ports/foreground_app.h"

namespace tov::testing {

struct FixedForeground : ports::ForegroundApp {
    std::optional<std::string> path;
    std::optional<std::string> executable_path() override { return path; }
};

}  // namespace tov::testing
