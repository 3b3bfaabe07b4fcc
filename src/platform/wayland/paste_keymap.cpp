/*
 * Finds the keys that type a paste keystroke by compiling a keymap's text with libxkbcommon and
 * searching it. The keystroke becomes a chord of modifiers and one symbol; the layouts are tried
 * in order until one has the symbol, and the modifiers are then looked up in that same layout. The
 * default keymap goes the other way, from compiled form to text. No state is kept between calls:
 * each makes its own context and keymap and frees them on return.
 */
#include "platform/wayland/paste_keymap.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace tov::platform {
namespace {

struct ContextFree {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
struct KeymapFree {
    void operator()(xkb_keymap* k) const { xkb_keymap_unref(k); }
};
using Context = std::unique_ptr<xkb_context, ContextFree>;
using Keymap = std::unique_ptr<xkb_keymap, KeymapFree>;

Context new_context() { return Context(xkb_context_new(XKB_CONTEXT_NO_FLAGS)); }

// The lowest key code whose first level in `layout` is `sym`; 0 when none. A key with
// fewer layouts (Control has one) keeps its first in the others, as XKB wraps groups.
xkb_keycode_t key_of(xkb_keymap* keymap, xkb_layout_index_t layout, xkb_keysym_t sym, bool wrap) {
    const xkb_keycode_t min = xkb_keymap_min_keycode(keymap), max = xkb_keymap_max_keycode(keymap);
    // The test against 0 ends the loop if the code wraps past the type's largest value, where the
    // comparison with max alone could hold for ever.
    for (xkb_keycode_t code = min; code <= max && code != 0; ++code) {
        xkb_layout_index_t in = layout;
        // For layout 1, a key with a single layout is skipped without wrap and read in layout 0
        // with it. The chord's main key is searched without wrap, its modifiers with it.
        if (in >= xkb_keymap_num_layouts_for_key(keymap, code)) {
            if (!wrap) continue;
            in = 0;
        }
        const xkb_keysym_t* syms = nullptr;
        const int count = xkb_keymap_key_get_syms_by_level(keymap, code, in, 0, &syms);
        for (int i = 0; i < count; ++i)
            if (syms[i] == sym) return code;
    }
    return 0;
}

struct Modifier {
    const char* name;  // the XKB modifier
    xkb_keysym_t left, right;
};
constexpr Modifier kControl{XKB_MOD_NAME_CTRL, XKB_KEY_Control_L, XKB_KEY_Control_R};
constexpr Modifier kShift{XKB_MOD_NAME_SHIFT, XKB_KEY_Shift_L, XKB_KEY_Shift_R};

struct Chord {
    std::vector<const Modifier*> held;
    xkb_keysym_t key;
};

// The order of the modifiers here is the order in which they end up in PasteKeys::held. The symbol
// is the small v even with Shift, because key_of looks at a key's first level.
Chord chord_of(PasteKeystroke stroke) {
    switch (stroke) {
    case PasteKeystroke::control_shift_v:
        return {{&kControl, &kShift}, XKB_KEY_v};
    case PasteKeystroke::shift_insert:
        return {{&kShift}, XKB_KEY_Insert};
    case PasteKeystroke::control_v:
        break;
    }
    return {{&kControl}, XKB_KEY_v};
}

}  // namespace

std::optional<PasteKeys> paste_keys_in_keymap(const std::string& keymap_text, PasteKeystroke stroke) {
    Context context = new_context();
    if (!context || keymap_text.empty()) return std::nullopt;
    Keymap keymap(xkb_keymap_new_from_string(context.get(), keymap_text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                             XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return std::nullopt;
    const Chord chord = chord_of(stroke);
    // XKB key codes are evdev codes plus 8.
    constexpr xkb_keycode_t evdev_offset = 8;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap.get());
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_keycode_t key = key_of(keymap.get(), layout, chord.key, false);
        // Covers both the 0 for not found and codes that would wrap below zero in the subtraction.
        // XKB code 55 becomes evdev code 47.
        if (key < evdev_offset) continue;
        PasteKeys keys;
        keys.key = key - evdev_offset;
        keys.layout = layout;
        for (const Modifier* modifier : chord.held) {
            xkb_keycode_t code = key_of(keymap.get(), layout, modifier->left, true);
            if (code < evdev_offset) code = key_of(keymap.get(), layout, modifier->right, true);
            if (code >= evdev_offset) keys.held.push_back(code - evdev_offset);
            const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap.get(), modifier->name);
            // A modifier without a bit in the 32-bit mask fails the whole call, as the keystroke
            // would otherwise go out as a different one. With Shift at index 0 and Control at 2,
            // Ctrl+Shift gives 1 + 4 = 5.
            if (index == XKB_MOD_INVALID || index >= 32) return std::nullopt;
            keys.held_mask |= std::uint32_t{1} << index;
        }
        return keys;
    }
    return std::nullopt;
}

std::string default_keymap_text() {
    Context context = new_context();
    if (!context) return {};
    Keymap keymap(xkb_keymap_new_from_names(context.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) return {};
    // The text is allocated with malloc and belongs to the caller, hence free as the deleter.
    std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1),
                                                     &std::free);
    return text ? std::string(text.get()) : std::string();
}

}  // namespace tov::platform
