// A clipboard that holds one text and takes every write, for the tests of what the watcher
// records through the MCP server's hooks and caches.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "core/ports/clipboard.h"

namespace tov::testing {

struct TextClipboard : ports::Clipboard {
    std::string text;
    std::optional<std::string> read_text() override { return text; }
    std::vector<std::string> read_files() override { return {}; }
    std::optional<std::string> read_image_bmp() override { return std::nullopt; }
    bool has_secret_hint() override { return false; }
    std::optional<std::string> content_identity() override { return text; }
    Outcome write_text(const std::string&) override { return Outcome::success(); }
    Outcome write_files(const std::vector<std::string>&) override { return Outcome::success(); }
    Outcome write_image_bmp(std::string_view) override { return Outcome::success(); }
};

}  // namespace tov::testing
