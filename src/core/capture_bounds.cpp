/*
 * Picks picture types in two passes, known ones first and then other offered image types, dropping
 * duplicates and stopping at kMaxTargetsConsidered.
 */
#include "core/capture_bounds.h"

#include <algorithm>
#include <unordered_set>

namespace tov {

std::vector<std::string> picture_types_to_ask(const std::vector<std::string>& offered,
                                              const std::vector<std::string>& known) {
    std::vector<std::string> out;
    // Built from the whole offered list, so a known type is found even past the first 256 entries;
    // only the second pass is cut to looked_at.
    const std::unordered_set<std::string> offered_set(offered.begin(), offered.end());
    for (const auto& type : known)
        if (out.size() < kMaxTargetsConsidered && offered_set.count(type) &&
            std::find(out.begin(), out.end(), type) == out.end())
            out.push_back(type);
    const std::unordered_set<std::string> known_set(known.begin(), known.end());
    const std::size_t looked_at = std::min(offered.size(), kMaxTargetsConsidered);
    for (std::size_t i = 0; i < looked_at && out.size() < kMaxTargetsConsidered; ++i) {
        const std::string& type = offered[i];
        if (type.rfind("image/", 0) != 0 || known_set.count(type)) continue;
        if (std::find(out.begin(), out.end(), type) == out.end()) out.push_back(type);
    }
    return out;
}

}  // namespace tov
