// The answer of a page command: a JSON value on success, or an error value (almost
// always a text) that the page receives as the rejection of its call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace tov {

struct CommandResult {
    bool ok = true;
    nlohmann::json value;  // the answer, or the error value when !ok
    // A successful answer already encoded as JSON text (records keep their declared
    // member order, and a long history is not built twice); when set, the shell sends
    // it as it stands and value is unused. Shared, so a cached answer is not copied.
    std::shared_ptr<const std::string> json_text;

    static CommandResult success(nlohmann::json v = nullptr) { return {true, std::move(v), nullptr}; }
    static CommandResult success_json_text(std::string text) {
        return {true, nullptr, std::make_shared<const std::string>(std::move(text))};
    }
    static CommandResult success_json_text(std::shared_ptr<const std::string> text) {
        return {true, nullptr, std::move(text)};
    }
    static CommandResult failure(std::string message) { return {false, nlohmann::json(std::move(message)), nullptr}; }
};

}  // namespace tov
