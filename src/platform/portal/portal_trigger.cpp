#include "platform/portal/portal_trigger.h"

#include <string_view>

namespace tov::platform {

std::optional<std::string> portal_trigger(const ports::HotKeyCombo& combo) {
    std::string_view code = combo.key_code;
    std::string key;
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        key = std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
    else if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        key = std::string(1, code[5]);
    else if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        const std::string_view number = code.substr(1);
        if (number == "1" || number == "2" || number == "3" || number == "4" || number == "5" || number == "6" ||
            number == "7" || number == "8" || number == "9" || number == "10" || number == "11" || number == "12")
            key = std::string(code);
    } else if (code == "Tab") key = "Tab";
    else if (code == "Space") key = "space";
    if (key.empty()) return std::nullopt;
    std::string out;
    if (combo.control) out += "CTRL+";
    if (combo.alt) out += "ALT+";
    if (combo.shift) out += "SHIFT+";
    if (combo.super) out += "LOGO+";
    return out + key;
}

}  // namespace tov::platform
