// The global shortcut service: one combination of modifiers and a key, named by its
// physical key code, grabbed system-wide. The handler hears the press and, once the
// key is up again, the release, each with the time it happened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/outcome.h"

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

// Called on the service's own threads, never on the GTK main thread. at_ms is when the
// key went down or up, in milliseconds on a clock of the service's own that never runs
// backwards (only differences mean something): taken from the key event itself, so a
// handler that runs late still sees how far apart the presses were.
using HotKeyHandler = std::function<void(HotKeyState state, std::uint64_t at_ms)>;

struct HotKeys {
    virtual ~HotKeys() = default;
    // Grabs the combination for handler. On failure (an unknown key, or another
    // application holds the combination) answers the reason and nothing is grabbed.
    virtual Outcome register_hot_key(const HotKeyCombo& combo, HotKeyHandler handler) = 0;
    // Releases every combination this service grabbed.
    virtual Outcome unregister_all() = 0;
    // Runs `type_keys` with the combination's grab let go, so that keys the program types
    // itself (a paste into a terminal is Ctrl+Shift+V) reach the focused window instead
    // of the shortcut. A service that holds no grab of its own just runs it. Any thread.
    virtual void while_released(const std::function<void()>& type_keys) { type_keys(); }
    // What the desktop last bound in place of the combination asked for, in the
    // desktop's own words; nothing where it bound the combination as asked (a service
    // that grabs the keys itself always does). Any thread.
    virtual std::optional<std::string> desktop_trigger() const { return std::nullopt; }
};

// "Ctrl+Shift+V" for messages: modifiers in a fixed order, then the key's own name.
std::string describe_hot_key(const HotKeyCombo& combo);

}  // namespace tov::ports
