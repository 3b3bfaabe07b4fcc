// The error text of an outcome, or nothing when it worked: a form that EXPECT_EQ can
// compare and print (found through the outcome's namespace).
#pragma once

#include <optional>
#include <string>

#include "core/outcome.h"

namespace tov {

inline std::optional<std::string> error_of(const Outcome& outcome) {
    if (outcome.ok()) return std::nullopt;
    return outcome.error();
}

}  // namespace tov
