#include "core/clip_kind.h"

#include <array>
#include <string>

#include "core/unicode_text.h"

namespace tov {

bool is_image_text(std::string_view text) { return text.substr(0, 8) == kImageMarker; }
bool is_files_text(std::string_view text) { return text.substr(0, 8) == kFilesMarker; }

ClipKind classify_kind(std::string_view text) {
    if (text.size() >= 8 && is_image_text(text)) return ClipKind::Image;
    if (text.size() >= 8 && is_files_text(text)) return ClipKind::Files;
    const std::string lower = unicode_lower(text);
    if (lower.starts_with("http://") || lower.starts_with("https://")) return ClipKind::Url;
    if (lower.find('@') != std::string::npos && lower.find('.') != std::string::npos &&
        lower.find('\n') == std::string::npos && lower.size() <= 199)
        return ClipKind::Email;
    static constexpr std::array<std::string_view, 8> markers = {"function ", "fn ",     "def ", "class ",
                                                                "import ",   "const ", "=>",   "->"};
    // Searched in text, not lower, so case counts: "class " matches and "Class " does not.
    for (std::string_view m : markers)
        if (text.find(m) != std::string_view::npos) return ClipKind::Code;
    return ClipKind::Text;
}

std::string_view clip_kind_name(ClipKind kind) {
    switch (kind) {
        case ClipKind::Image: return "image";
        case ClipKind::Files: return "files";
        case ClipKind::Url: return "url";
        case ClipKind::Email: return "email";
        case ClipKind::Code: return "code";
        case ClipKind::Text: return "text";
    }
    return "text";
}

}  // namespace tov
