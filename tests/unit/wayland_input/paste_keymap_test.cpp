// The keys a virtual keyboard types for a paste (Ctrl+V, or a terminal's Ctrl+Shift+V or
// Shift+Insert), found in the user's own keymap: "v" sits on another key in some
// layouts, or only in a second layout.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/wayland/paste_keymap.h"

namespace tov::platform {
namespace {

// evdev codes
constexpr std::uint32_t kKeyV = 47, kKeyDot = 52, kKeyU = 22, kLeftCtrl = 29, kCapsLock = 58, kLeftShift = 42,
                        kInsert = 110;

// Compiles a layout from the system's XKB data and returns the keymap as text, the form
// paste_keys_in_keymap reads. Gives an empty string when the layout does not compile, which
// callers check before they use it.
std::string keymap_of(const char* layout, const char* variant = "", const char* options = "") {
    // The smart pointers release in reverse order of declaration: first the text, then the keymap,
    // then the context it was made from.
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       &xkb_context_unref);
    xkb_rule_names names{};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layout;
    names.variant = variant;
    names.options = options;
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_keymap_new_from_names(context.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
    if (!keymap) return {};
    // The string is allocated with malloc and belongs to the caller, hence std::free. The return
    // copies it into a std::string before it is released.
    std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1),
                                                     &std::free);
    return text.get();
}

// Goes from layout names to keymap text to the keys found in it, so a change in how the text is
// read shows up here against real layouts.
TEST(PasteKeymap, TheKeyThatTypesVInTheLayoutsOfTheKeymap) {
    struct Case {
        const char* name;
        const char* layout;
        const char* variant;
        const char* options;
        // An evdev code, which is 8 less than the keycode XKB uses for the same key: 47 here is
        // keycode 55 in the keymap text.
        std::uint32_t v;
        // Counts from 0 in the order of the layout list, so in "ru,us" the US layout is 1.
        std::uint32_t layout_index;
        std::uint32_t control;
    };
    const Case cases[] = {
        {"US", "us", "", "", kKeyV, 0, kLeftCtrl},
        {"German: v where US has it", "de", "", "", kKeyV, 0, kLeftCtrl},
        {"Dvorak: v on the key of US's full stop", "us", "dvorak", "", kKeyDot, 0, kLeftCtrl},
        {"Colemak: v where US has it", "us", "colemak", "", kKeyV, 0, kLeftCtrl},
        {"Bépo: v on the key of US's u", "fr", "bepo", "", kKeyU, 0, kLeftCtrl},
        {"Russian first, US second: v in the second layout", "ru,us", "", "", kKeyV, 1, kLeftCtrl},
        {"Caps Lock made a Control: the left Control still comes first", "us", "", "ctrl:nocaps", kKeyV, 0, kLeftCtrl},
        {"Control and Caps Lock swapped: Control_L on the Caps Lock key", "us", "", "ctrl:swapcaps", kKeyV, 0,
         kCapsLock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = keymap_of(c.layout, c.variant, c.options);
        ASSERT_FALSE(text.empty());
        std::optional<PasteKeys> keys = paste_keys_in_keymap(text, PasteKeystroke::control_v);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->key, c.v);
        EXPECT_EQ(keys->layout, c.layout_index);
        // The braces make a list holding this one code, so the check also fails if any further key
        // is to be held.
        EXPECT_EQ(keys->held, std::vector<std::uint32_t>{c.control});
        // Only checked to be set: a held Control key without its modifier bit would not make the
        // keystroke a Ctrl+V.
        EXPECT_NE(keys->held_mask, 0u);
    }
}

// A terminal's paste key holds Shift too: its key and bit beside Control's, in the order
// pressed; Insert is found in a keymap whose first layout has no "v".
TEST(PasteKeymap, TheTerminalPasteKeysCarryShift) {
    const std::string us = keymap_of("us");
    const std::string ru_us = keymap_of("ru,us");
    const std::string russian = keymap_of("ru");
    ASSERT_FALSE(us.empty());
    // Serves as the measure of Control's bit for the cases below. It can be used for the other
    // layouts too, as Control is one of the core modifiers, whose bits are the same in each
    // keymap.
    const std::optional<PasteKeys> control_v = paste_keys_in_keymap(us, PasteKeystroke::control_v);
    ASSERT_TRUE(control_v);

    struct Case {
        const char* name;
        // A reference, so the keymap strings above must be declared before the cases and outlive
        // them.
        const std::string& keymap;
        PasteKeystroke stroke;
        std::uint32_t key;
        std::uint32_t layout;
        std::vector<std::uint32_t> held;
    };
    const Case cases[] = {
        {"Ctrl+Shift+V under US", us, PasteKeystroke::control_shift_v, kKeyV, 0, {kLeftCtrl, kLeftShift}},
        {"Ctrl+Shift+V with v in the second layout", ru_us, PasteKeystroke::control_shift_v, kKeyV, 1,
         {kLeftCtrl, kLeftShift}},
        {"Shift+Insert under US", us, PasteKeystroke::shift_insert, kInsert, 0, {kLeftShift}},
        {"Shift+Insert under Russian, which has no v", russian, PasteKeystroke::shift_insert, kInsert, 0,
         {kLeftShift}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<PasteKeys> keys = paste_keys_in_keymap(c.keymap, c.stroke);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->key, c.key);
        EXPECT_EQ(keys->layout, c.layout);
        // Compares the order as well: Control comes before Shift.
        EXPECT_EQ(keys->held, c.held);
        // Shift's bit beside Control's, or alone.
        const std::uint32_t shift_mask = keys->held_mask & ~control_v->held_mask;
        EXPECT_NE(shift_mask, 0u);
        // Subtracting 1 and masking clears the lowest set bit, so the result is 0 only for a
        // single bit: 1 gives 0, while 5 would give 4.
        EXPECT_EQ(shift_mask & (shift_mask - 1), 0u) << "one bit for Shift";
        // Control's bits have to be present in full for Ctrl+Shift+V and entirely absent for
        // Shift+Insert.
        EXPECT_EQ(keys->held_mask & control_v->held_mask,
                  c.stroke == PasteKeystroke::control_shift_v ? control_v->held_mask : 0u);
    }
}

// Only the keystrokes that need a "v" are tried, since Shift+Insert is found in the Russian
// keymap. Text that does not parse gives an empty result just like a keymap without the letter.
TEST(PasteKeymap, AKeymapWithoutVOrNoKeymapAtAllGivesNothing) {
    const std::string russian = keymap_of("ru");
    // Without this check, a Russian layout that failed to compile would let the first expectation
    // below pass without looking at any layout.
    ASSERT_FALSE(russian.empty());
    for (PasteKeystroke stroke : {PasteKeystroke::control_v, PasteKeystroke::control_shift_v}) {
        EXPECT_FALSE(paste_keys_in_keymap(russian, stroke));
        EXPECT_FALSE(paste_keys_in_keymap("", stroke));
        EXPECT_FALSE(paste_keys_in_keymap("xkb_keymap { this is no keymap", stroke));
    }
}

// libxkbcommon takes its default layout from the XKB_DEFAULT_ variables. Dvorak is a telling
// choice because its "v" is on another key than in plain US, so a keymap that ignored the variant
// would give kKeyV and fail.
TEST(PasteKeymap, TheDefaultKeymapFollowsTheXkbDefaults) {
    setenv("XKB_DEFAULT_LAYOUT", "us", 1);
    setenv("XKB_DEFAULT_VARIANT", "dvorak", 1);
    const std::string text = default_keymap_text();
    // Unset before the ASSERT below, which could leave the test early and let the variables reach
    // later tests in the same process.
    unsetenv("XKB_DEFAULT_LAYOUT");
    unsetenv("XKB_DEFAULT_VARIANT");
    std::optional<PasteKeys> keys = paste_keys_in_keymap(text, PasteKeystroke::control_v);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->key, kKeyDot);
}

}  // namespace
}  // namespace tov::platform
