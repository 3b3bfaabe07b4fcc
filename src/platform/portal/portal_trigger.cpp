/*
 * Writes a key combination as a portal trigger, and compares a desktop's description with such a
 * trigger. For the comparison both texts are split into a set of modifiers and a key, so spelling,
 * order and letter case make no difference.
 */
#include "platform/portal/portal_trigger.h"

#include <set>
#include <string_view>

namespace tov::platform {
namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// One name for each modifier, whatever the desktop calls it; empty for an unknown one.
std::string modifier_name(std::string_view word) {
    const std::string w = lower(word);
    if (w == "ctrl" || w == "control" || w == "primary") return "ctrl";
    if (w == "shift") return "shift";
    if (w == "alt" || w == "mod1") return "alt";
    if (w == "logo" || w == "super" || w == "meta" || w == "win" || w == "mod4") return "logo";
    return {};
}

// The modifiers and the key of a trigger, "CTRL+SHIFT+v" or "<Control><Shift>v";
// nothing when a modifier is not one we know.
struct TriggerParts {
    // A set, so that order and repeats do not count: "Shift+Ctrl+v" equals "CTRL+SHIFT+v".
    std::set<std::string> modifiers;
    std::string key;
    bool operator==(const TriggerParts&) const = default;
};

// Takes leading "<...>" groups first, then words ending in "+"; what is left is the key. "Ctrl++"
// gives ctrl and leaves "+", where the loop stops because nothing follows the sign, so the key is
// "+". A text without a key, such as "<Control>", gives nothing.
std::optional<TriggerParts> trigger_parts(std::string_view text) {
    TriggerParts parts;
    while (text.starts_with("<")) {
        const std::size_t end = text.find('>');
        if (end == std::string_view::npos) return std::nullopt;
        const std::string name = modifier_name(text.substr(1, end - 1));
        if (name.empty()) return std::nullopt;
        parts.modifiers.insert(name);
        text.remove_prefix(end + 1);
    }
    // A key that is itself "+" stands last, after the separator.
    for (std::size_t plus = text.find('+'); plus != std::string_view::npos && plus + 1 < text.size();
         plus = text.find('+')) {
        const std::string name = modifier_name(text.substr(0, plus));
        if (name.empty()) return std::nullopt;
        parts.modifiers.insert(name);
        text.remove_prefix(plus + 1);
    }
    if (text.empty()) return std::nullopt;
    parts.key = lower(text);
    return parts;
}

}  // namespace

// KeyV with control and shift gives "CTRL+SHIFT+v", Digit5 alone gives "5". The modifiers come in
// a fixed order.
std::optional<std::string> portal_trigger(const ports::HotKeyCombo& combo) {
    std::string_view code = combo.key_code;
    std::string key;
    if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
        key = std::string(1, static_cast<char>(code[3] - 'A' + 'a'));
    else if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
        key = std::string(1, code[5]);
    else if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        // Compared as text, so that F0, F13 or "F1x" are turned down.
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

// False when either text cannot be split, so two unreadable texts do not count as equal.
bool describes_trigger(std::string_view description, std::string_view trigger) {
    std::optional<TriggerParts> described = trigger_parts(description);
    std::optional<TriggerParts> asked = trigger_parts(trigger);
    return described && asked && *described == *asked;
}

}  // namespace tov::platform
