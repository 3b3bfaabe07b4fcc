#include "platform/x11/x11_layout_keys.h"

#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

#include "platform/x11/x11_hot_keys.h"

namespace tov::platform {

std::optional<xcb_keysym_t> keysym_for_key_code(std::string_view key_code) {
    // Latin letters and digits have the key symbols of their ASCII codes.
    if (key_code.size() == 4 && key_code.starts_with("Key") && key_code[3] >= 'A' && key_code[3] <= 'Z')
        return static_cast<xcb_keysym_t>(XK_a + (key_code[3] - 'A'));
    if (key_code.size() == 6 && key_code.starts_with("Digit") && key_code[5] >= '0' && key_code[5] <= '9')
        return static_cast<xcb_keysym_t>(XK_0 + (key_code[5] - '0'));
    if (key_code == "Tab") return XK_Tab;
    if (key_code == "Space") return XK_space;
    if (key_code.size() >= 2 && key_code.size() <= 3 && key_code[0] == 'F' && key_code[1] != '0') {
        unsigned number = 0;
        for (char d : key_code.substr(1)) {
            if (d < '0' || d > '9') return std::nullopt;
            number = number * 10 + static_cast<unsigned>(d - '0');
        }
        if (number >= 1 && number <= 12) return static_cast<xcb_keysym_t>(XK_F1 + number - 1);
    }
    return std::nullopt;
}

std::optional<unsigned> x11_keycode_in_layout(xcb_connection_t* conn, std::string_view key_code) {
    std::optional<xcb_keysym_t> wanted = keysym_for_key_code(key_code);
    std::optional<unsigned> physical = x11_keycode_for(key_code);
    if (!wanted || !physical) return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(conn);
    auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, count), nullptr),
        &std::free);
    if (!reply) return physical;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    const int per_code = reply->keysyms_per_keycode;
    // Level by level over every key, as the core protocol's own lookup does, so the key
    // that types the symbol plainly wins over one that types it shifted or in a group.
    for (int level = 0; level < per_code; ++level) {
        for (int index = level, code = setup->min_keycode; index < length; index += per_code, ++code) {
            xcb_keysym_t sym = syms[index];
            // The mapping may list a letter key by its capital only.
            bool same = sym == *wanted || (*wanted >= XK_a && *wanted <= XK_z && sym == *wanted - (XK_a - XK_A));
            if (same) return static_cast<unsigned>(code);
        }
    }
    return physical;
}

}  // namespace tov::platform
