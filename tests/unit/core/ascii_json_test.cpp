#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "core/ascii_json.h"

using namespace tov;

namespace {

bool all_ascii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Texts as strings of a JSON array: after the escape the text is ASCII, parses to the same
// array, and each moved end still closes its element.
TEST(AsciiJson, KeepsTheValueAndTheElementEnds) {
    const std::vector<std::vector<std::string>> cases = {
        {"plain", "text only"},
        {"caf\xc3\xa9", "plain after"},                            // two bytes
        {"\xe2\x96\x88\xe2\x96\x88 bars", "x", "\xe4\xb8\xad\xe6\x96\x87"},  // three bytes
        {"emoji \xf0\x9f\x98\x80 past the plane", "\xf0\x9f\x98\x80"},       // a surrogate pair
        {"", "\xc3\xa9", "", "tail \xc3\xa9"},
    };
    for (const auto& texts : cases) {
        std::string text = "[";
        std::vector<std::size_t> ends;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            if (i) text += ',';
            text += nlohmann::json(texts[i]).dump();
            ends.push_back(text.size());
        }
        text += ']';
        const nlohmann::json before = nlohmann::json::parse(text);
        make_ascii_json(text, &ends);
        EXPECT_TRUE(all_ascii(text)) << text;
        EXPECT_EQ(nlohmann::json::parse(text), before) << text;
        ASSERT_EQ(ends.size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const std::size_t begin = i == 0 ? 1 : ends[i - 1] + 1;
            EXPECT_EQ(nlohmann::json::parse(text.substr(begin, ends[i] - begin)), texts[i]) << text;
        }
    }
}

TEST(AsciiJson, WritesTheEscapesInFull) {
    std::string text = "\"\xc3\xa9\xf0\x9f\x98\x80\"";
    make_ascii_json(text);
    EXPECT_EQ(text, "\"\\u00e9\\ud83d\\ude00\"");
}

// Bytes that begin no valid sequence (a stray continuation, a cut sequence, an overlong
// form, an encoded surrogate) each become U+FFFD: the text stays JSON and ASCII.
TEST(AsciiJson, InvalidBytesBecomeTheReplacementCharacter) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"a\x80z\"", "\"a\\ufffdz\""},
        {"\"a\xe2\x96\"", "\"a\\ufffd\\ufffd\""},
        {"\"\xc0\xaf\"", "\"\\ufffd\\ufffd\""},
        {"\"\xed\xa0\x80\"", "\"\\ufffd\\ufffd\\ufffd\""},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        make_ascii_json(text);
        EXPECT_EQ(text, out);
    }
}

}  // namespace
