// Helpers shared by the tests of the history, settings and file commands.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/app_state.h"
#include "support/fake_app_handle.h"

namespace tov::testing {

inline void write_text_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::optional<std::string> read_text_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// File names in a folder, sorted.
inline std::vector<std::string> file_names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Names of files set aside as unreadable next to the given file.
inline std::vector<std::string> unreadable_copies(const std::filesystem::path& file) {
    std::vector<std::string> out;
    for (const std::string& n : file_names(file.parent_path()))
        if (n.starts_with(file.filename().string() + ".unreadable-")) out.push_back(n);
    return out;
}

// Stops the test's own clock at a time the test chooses (milliseconds since the epoch).
class FixedClock {
public:
    FixedClock(Clock& clock, std::int64_t millis) : clock_(clock) {
        now().store(millis);
        clock_.source.store([] { return now().load(); });
    }
    ~FixedClock() { clock_.source.store(nullptr); }
    void set(std::int64_t millis) { now().store(millis); }

private:
    Clock& clock_;
    static std::atomic<std::int64_t>& now() {
        static std::atomic<std::int64_t> value{0};
        return value;
    }
};

inline ClipItem clip(std::uint64_t id, std::string text, bool pinned = false, std::uint64_t created_at = 0,
                     std::vector<std::string> tags = {}) {
    return ClipItem{id, std::move(text), pinned, created_at, std::move(tags)};
}

}  // namespace tov::testing
