// The answer of a page command: a JSON value on success, or an error value (almost
// always a text) that the page receives as the rejection of its call.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tov {

struct CommandResult {
    bool ok = true;
    nlohmann::json value;  // the answer, or the error value when !ok
    // A successful answer already encoded as JSON text (records keep their declared
    // member order, and a long history is not built twice); when set, the shell sends
    // it as it stands and value is unused. Shared, so a cached answer is not copied.
    std::shared_ptr<const std::string> json_text;
    // With json_text holding a list: the offset just past each of its elements, so that
    // the next answer can be told as its difference by whole elements.
    std::shared_ptr<const std::vector<std::size_t>> element_ends;

    static CommandResult success(nlohmann::json v = nullptr) { return {true, std::move(v), nullptr, nullptr}; }
    static CommandResult success_json_text(std::string text) {
        return {true, nullptr, std::make_shared<const std::string>(std::move(text)), nullptr};
    }
    static CommandResult success_json_text(std::shared_ptr<const std::string> text,
                                           std::shared_ptr<const std::vector<std::size_t>> element_ends = nullptr) {
        return {true, nullptr, std::move(text), std::move(element_ends)};
    }
    static CommandResult failure(std::string message) {
        return {false, nlohmann::json(std::move(message)), nullptr, nullptr};
    }
};

}  // namespace tov
