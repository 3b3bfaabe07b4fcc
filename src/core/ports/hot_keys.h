// The global shortcut service: one combination of modifiers and a key, named by its
// physical key code, grabbed system-wide. The handler hears the press and, once the
// key is up again, the release.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tov::ports {

struct HotKeyCombo {
    bool alt = false;
    bool control = false;
    bool shift = false;
    bool super = false;
    // The physical key: "Digit0".."Digit9", "KeyA".."KeyZ", "F1".."F12", "Tab", "Space".
    std::string key_code;
};

enum class HotKeyState { pressed, released };

// Called on the service's own threads, never on the GTK main thread.
using HotKeyHandler = std::function<void(HotKeyState)>;

struct HotKeys {
    virtual ~HotKeys() = default;
    // Grabs the combination for handler. On failure (an unknown key, or another
    // application holds the combination) answers the reason and nothing is grabbed.
    virtual std::optional<std::string> register_hot_key(const HotKeyCombo& combo, HotKeyHandler handler) = 0;
    // Releases every combination this service grabbed.
    virtual std::optional<std::string> unregister_all() = 0;
};

// "Ctrl+Shift+V" for messages: modifiers in a fixed order, then the key's own name.
std::string describe_hot_key(const HotKeyCombo& combo);

}  // namespace tov::ports
