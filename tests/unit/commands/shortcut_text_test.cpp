/*
 * Checks what parse_shortcut makes of a typed shortcut, both the combination it returns and the
 * texts it turns down. A table of written forms covers modifiers, white space, letter case and
 * malformed texts, each row parsed afresh and compared part by part. A second test walks the
 * letters, digits and function keys in loops, where a table would be long. The cases share no
 * state, so rows can be added in any order.
 */
#include <gtest/gtest.h>

#include "commands/shortcut_text.h"

namespace tov {
namespace {

// One row: the text, whether it parses, and the parts it must give. The modifier and key columns
// are compared only when valid is true, so a rejected row just fills them with false and an empty
// key.
struct ShortcutCase {
    const char* text;
    bool valid;
    bool alt, control, shift, super;
    const char* key;
};

TEST(ShortcutText, GrammarTable) {
    const ShortcutCase cases[] = {
        {"Ctrl+Shift+V", true, false, true, true, false, "KeyV"},
        {"ctrl + shift + v", true, false, true, true, false, "KeyV"},
        {"CONTROL+shift+digit1", true, false, true, true, false, "Digit1"},
        {"Alt+0", true, true, false, false, false, "Digit0"},
        {"Ctrl+9", true, false, true, false, false, "Digit9"},
        {"F9", true, false, false, false, false, "F9"},
        {"f1", true, false, false, false, false, "F1"},
        {"Shift+F12", true, false, false, true, false, "F12"},
        {"Win+Space", true, false, false, false, true, "Space"},
        {"meta+space", true, false, false, false, true, "Space"},
        {"Super+Tab", true, false, false, false, true, "Tab"},
        {"Ctrl+Ctrl+Shift+Z", true, false, true, true, false, "KeyZ"},  // repeated modifier
        {"V+Ctrl", true, false, true, false, false, "KeyV"},            // modifiers anywhere
        {"Ctrl+A+B", true, false, true, false, false, "KeyB"},           // later key replaces
        {"Foo+Ctrl+V", true, false, true, false, false, "KeyV"},         // unknown before the key
        {"  ALT  +  F4  ", true, true, false, false, false, "F4"},
        {"\u00a0Ctrl\u2003+\tShift\n+V", true, false, true, true, false, "KeyV"},  // Unicode white space
        {"Ctrl+Shift", false, false, false, false, false, ""},           // no key
        {"Ctrl+Shift+ArrowUp", false, false, false, false, false, ""},   // unknown last part
        {"Ctrl+V+", false, false, false, false, false, ""},              // empty last part
        {"Ctrl+V+ ", false, false, false, false, false, ""},             // white-space last part
        {"Ctrl+V+Foo", false, false, false, false, false, ""},           // unknown after the key
        {"", false, false, false, false, false, ""},
        {"+", false, false, false, false, false, ""},
        {"F13", false, false, false, false, false, ""},
        {"F0", false, false, false, false, false, ""},
        {"F01", false, false, false, false, false, ""},
        {"Ctrl+Digit10", false, false, false, false, false, ""},
        {"Ctrl+AB", false, false, false, false, false, ""},
        {"Ctrl+é", false, false, false, false, false, ""},
        {"Cmd+V", true, false, false, false, false, "KeyV"},  // unknown names are no modifiers
        {"Ctrl+Shift+\xC3\x89", false, false, false, false, false, ""},
    };
    for (const ShortcutCase& c : cases) {
        SCOPED_TRACE(c.text);
        auto combo = parse_shortcut(c.text);
        // A mismatch here leaves the whole test at once, so the rows after it are not tried.
        ASSERT_EQ(combo.has_value(), c.valid);
        if (!combo) continue;
        EXPECT_EQ(combo->alt, c.alt);
        EXPECT_EQ(combo->control, c.control);
        EXPECT_EQ(combo->shift, c.shift);
        EXPECT_EQ(combo->super, c.super);
        EXPECT_EQ(combo->key_code, c.key);
    }
}

TEST(ShortcutText, EveryLetterAndDigitKeyName) {
    for (char c = 'a'; c <= 'z'; ++c) {
        auto lower = parse_shortcut(std::string(1, c));
        // Upper case is reached by the offset within the alphabet: for 'c' it is 99 - 97 + 65 =
        // 67, which is 'C'. The sum is an int, hence the cast back to char.
        auto upper = parse_shortcut(std::string(1, static_cast<char>(c - 'a' + 'A')));
        ASSERT_TRUE(lower && upper);
        EXPECT_EQ(lower->key_code, std::string("Key") + static_cast<char>(c - 'a' + 'A'));
        EXPECT_EQ(upper->key_code, lower->key_code);
    }
    for (char d = '0'; d <= '9'; ++d) {
        auto single = parse_shortcut(std::string(1, d));
        // The prefix is in capitals to show that the long digit name is matched without regard to
        // case: "DIGIT7" must give the same "Digit7" as plain "7".
        auto named = parse_shortcut(std::string("DIGIT") + d);
        ASSERT_TRUE(single && named);
        EXPECT_EQ(single->key_code, std::string("Digit") + d);
        EXPECT_EQ(named->key_code, single->key_code);
    }
    // The range ends at 12 because the table above has F0 and F13 rejected on either side of it.
    for (int f = 1; f <= 12; ++f) {
        const std::string number = std::to_string(f);
        auto key = parse_shortcut(std::string("f").append(number));
        ASSERT_TRUE(key);
        EXPECT_EQ(key->key_code, std::string("F").append(number));
    }
}

}  // namespace
}  // namespace tov
