// The answer of a page command: a JSON value on success, or an error value (almost
// always a text) that the page receives as the rejection of its call.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tov {

struct CommandResult {
    bool ok = true;
    nlohmann::json value;  // the answer, or the error value when !ok

    static CommandResult success(nlohmann::json v = nullptr) { return {true, std::move(v)}; }
    static CommandResult failure(std::string message) { return {false, nlohmann::json(std::move(message))}; }
};

}  // namespace tov
