// The shortcut grammar: any text the user types, or a settings file holds. A text that
// parses names exactly one physical key, and ASCII letter case never matters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "commands/shortcut_text.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto combo = tov::parse_shortcut(text);
    if (combo) FUZZ_CHECK(!combo->key_code.empty());

    std::string upper = text;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    auto combo_upper = tov::parse_shortcut(upper);
    FUZZ_CHECK(combo.has_value() == combo_upper.has_value());
    if (combo) {
        FUZZ_CHECK(combo->key_code == combo_upper->key_code);
        FUZZ_CHECK(combo->alt == combo_upper->alt && combo->control == combo_upper->control &&
                   combo->shift == combo_upper->shift && combo->super == combo_upper->super);
    }
    return 0;
}
