// The answer of an operation that gives nothing back when it works: either done, or
// the text of what went wrong. There is no conversion to bool on purpose: a call site
// says ok() or failed(), so it reads the same way everywhere.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace tov {

class Outcome {
public:
    static Outcome success() { return Outcome(); }
    static Outcome failure(std::string text) {
        Outcome out;
        out.error_ = std::move(text);
        return out;
    }

    bool ok() const { return !error_.has_value(); }
    bool failed() const { return error_.has_value(); }
    // What went wrong; only asked of a failed outcome.
    const std::string& error() const { return error_.value(); }

private:
    std::optional<std::string> error_;
};

}  // namespace tov
