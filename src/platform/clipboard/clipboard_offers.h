// What the program puts on the clipboard, as the types it offers other applications,
// shared by the X11 and the Wayland clipboards.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tov::platform {

struct SelectionOffer {
    std::string target;  // e.g. "UTF8_STRING", "image/png"
    std::string type;    // X11: type of the answer property, usually the target itself
    // The bytes of the answer, made on first request when `produce` is set (an encoding
    // nobody asks for is never made); nothing from `produce` refuses the request.
    std::string bytes;
    std::function<std::optional<std::string>()> produce;
};

std::vector<SelectionOffer> text_offers(const std::string& text);
// Both file-list types, and the paths as text, one a line, for a text field given the copy.
std::vector<SelectionOffer> file_list_offers(const std::vector<std::string>& paths);

}  // namespace tov::platform
