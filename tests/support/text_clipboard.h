// A clipboard that holds one text and takes every write, for the tests of what the watcher
// records through the MCP server's hooks and caches: each text is a content of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "support/fake_clipboard.h"

namespace tov::testing {

struct TextClipboard : FakeClipboard {
    std::optional<std::string> content_identity() override { return text; }
    Outcome write_text(const std::string&) override { return Outcome::success(); }
    Outcome write_files(const std::vector<std::string>&) override { return Outcome::success(); }
    Outcome write_image_bmp(std::string_view) override { return Outcome::success(); }
};

}  // namespace tov::testing
