// Reading back what a test's data folder holds.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tov::testing {

// A file that cannot be opened reads as an empty string, the same as an empty file.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A folder that cannot be opened gives an empty list instead of an exception, and the names come
// in no fixed order.
inline std::vector<std::string> names_starting(const std::filesystem::path& folder, const std::string& prefix) {
    std::vector<std::string> out;
    std::error_code ec;
    for (auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().filename().string().starts_with(prefix)) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace tov::testing
