// An in-memory clipboard for tests and benchmarks of the watcher's logic; the real
// X11 clipboard is tested under Xvfb.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/outcome.h"
#include "core/ports/clipboard.h"

namespace tov::testing {

class FakeClipboard : public ports::Clipboard {
public:
    std::optional<std::string> text;
    std::vector<std::string> files;
    std::optional<std::string> image_bmp;
    bool secret = false;
    std::string identity = "owner-1";
    // Runs inside read_text, to act between the watcher's read and its lock.
    std::function<void()> during_text_read;
    // The change count the fake reports; nothing: it cannot tell, as before.
    std::optional<std::uint64_t> changes;
    // When set, every write fails with this text.
    std::optional<std::string> write_error;
    int reads = 0;  // read_text, read_files and read_image_bmp calls
    // While set, the owner answers no read in time (a busy application).
    bool silent = false;

    std::mutex wait_mutex;
    std::condition_variable wait_changed;
    bool waits_ended = false;

    std::vector<std::string> written;  // what the program wrote, in order ("text:...", "files:...", "image:<n>")

    std::optional<std::uint64_t> change_count() override {
        std::lock_guard<std::mutex> lock(wait_mutex);
        return changes;
    }
    // Waits as the real one does: until the count moves or the waits are ended. The
    // count is set by the test without telling: the wait looks at it every 10 ms.
    void wait_for_change(std::optional<std::uint64_t> seen, std::chrono::milliseconds limit) override {
        std::unique_lock<std::mutex> lock(wait_mutex);
        if (!seen) seen = changes;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!waits_ended && changes == seen && std::chrono::steady_clock::now() < deadline)
            wait_changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    // Whether the fake says it announces every change (as XFixes or the data-control
    // protocol does).
    bool announces = false;
    bool announces_every_change() override { return announces; }
    void end_waits() override {
        std::lock_guard<std::mutex> lock(wait_mutex);
        waits_ended = true;
        wait_changed.notify_all();
    }
    void begin_reads(std::chrono::steady_clock::time_point) override {}
    bool last_read_unanswered() override { return silent; }
    // Another application holds the clipboard (its content may change unannounced).
    bool other_owner = false;
    bool held_by_other_application() override { return other_owner; }

    std::optional<std::string> read_text() override {
        ++reads;
        if (during_text_read) during_text_read();
        if (silent) return std::nullopt;
        return text;
    }
    std::vector<std::string> read_files() override {
        ++reads;
        if (silent) return {};
        return files;
    }
    std::optional<std::string> read_image_bmp() override {
        ++reads;
        if (silent) return std::nullopt;
        return image_bmp;
    }
    // The fake's pictures are BMP files as they stand: nothing to decode.
    std::optional<std::string> read_image_encoded() override { return read_image_bmp(); }
    bool convert_image_to_bmp(std::string_view encoded, const std::function<bool(std::string_view)>& sink) override {
        return encoded.size() > 4 && sink(encoded);
    }
    bool has_secret_hint() override { return secret && !silent; }
    std::optional<std::string> content_identity() override {
        if (!text && files.empty() && !image_bmp) return std::nullopt;
        return silent ? identity + "#silent" : identity;
    }
    Outcome write_text(const std::string& t) override {
        if (write_error) return Outcome::failure(*write_error);
        written.push_back("text:" + t);
        text = t;
        return Outcome::success();
    }
    Outcome write_files(const std::vector<std::string>& paths) override {
        if (write_error) return Outcome::failure(*write_error);
        std::string joined;
        for (auto& p : paths) joined += (joined.empty() ? "" : "|") + p;
        written.push_back("files:" + joined);
        return Outcome::success();
    }
    Outcome write_image_bmp(std::string_view bmp) override {
        if (write_error) return Outcome::failure(*write_error);
        written.push_back("image:" + std::to_string(bmp.size()));
        return Outcome::success();
    }
};

}  // namespace tov::testing
