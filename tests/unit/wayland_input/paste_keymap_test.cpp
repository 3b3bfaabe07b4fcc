// The keys a virtual keyboard types for Ctrl+V, found in the user's own keymap: "v"
// sits on another key in some layouts, or only in a second layout.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/wayland/paste_keymap.h"

namespace tov::platform {
namespace {

// evdev codes
constexpr std::uint32_t kKeyV = 47, kKeyDot = 52, kKeyU = 22, kLeftCtrl = 29, kCapsLock = 58;

std::string keymap_of(const char* layout, const char* variant = "", const char* options = "") {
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
    std::unique_ptr<char, decltype(&std::free)> text(xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1),
                                                     &std::free);
    return text.get();
}

TEST(PasteKeymap, TheKeyThatTypesVInTheLayoutsOfTheKeymap) {
    struct Case {
        const char* name;
        const char* layout;
        const char* variant;
        const char* options;
        std::uint32_t v;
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
        std::optional<PasteKeys> keys = paste_keys_in_keymap(text);
        ASSERT_TRUE(keys);
        EXPECT_EQ(keys->v, c.v);
        EXPECT_EQ(keys->layout, c.layout_index);
        EXPECT_EQ(keys->control, c.control);
        EXPECT_NE(keys->control_mask, 0u);
    }
}

TEST(PasteKeymap, AKeymapWithoutVOrNoKeymapAtAllGivesNothing) {
    const std::string russian = keymap_of("ru");
    ASSERT_FALSE(russian.empty());
    EXPECT_FALSE(paste_keys_in_keymap(russian));
    EXPECT_FALSE(paste_keys_in_keymap(""));
    EXPECT_FALSE(paste_keys_in_keymap("xkb_keymap { this is no keymap"));
}

TEST(PasteKeymap, TheDefaultKeymapFollowsTheXkbDefaults) {
    setenv("XKB_DEFAULT_LAYOUT", "us", 1);
    setenv("XKB_DEFAULT_VARIANT", "dvorak", 1);
    const std::string text = default_keymap_text();
    unsetenv("XKB_DEFAULT_LAYOUT");
    unsetenv("XKB_DEFAULT_VARIANT");
    std::optional<PasteKeys> keys = paste_keys_in_keymap(text);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->v, kKeyDot);
}

}  // namespace
}  // namespace tov::platform
