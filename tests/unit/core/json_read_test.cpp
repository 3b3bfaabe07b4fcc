#include <gtest/gtest.h>

#include "core/history_file.h"
#include "core/json_read.h"
#include "support/json_members.h"

using namespace tov;

TEST(ParseStrict, AcceptsAndRefuses) {
    struct Case {
        const char* text;
        bool ok;
    };
    const Case cases[] = {
        {"[]", true},
        {" \n\t\r[] \n", true},
        {"[] x", false},
        {"[][]", false},
        {"\xEF\xBB\xBF[]", false},
        {"{\"a\":1,\"a\":2}", false},
        {"{\"a\":{\"b\":1,\"b\":1}}", false},
        {"[\"\xC3\x28\"]", false},
        {"[\"\xE2\x82\xAC\"]", true},
        {"", false},
        {"nul", false},
        {"[1,]", false},
        {"{\"a\":1,}", false},
        {"[\"\\ud800\"]", false},
        {"[\"\\ud83d\\ude00\"]", true},
        {"-0", true},
        {"[01]", false},
        {"[1.]", false},
        {"[.5]", false},
        {"[\"\xED\xA0\x80\"]", false},
        {"[\"\xC0\xAF\"]", false},
        // Beyond a double's range: refused, not read as infinity (found by fuzzing).
        {"[1e308]", true},
        {"[1e-400]", true},
        {"[1e400]", false},
        {"[-1E+400]", false},
        {"[3351961,744071e5741124]", false},
        {"{\"a\":1,\"skipped\":1e999}", false},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_strict(c.text).has_value(), c.ok) << c.text;
}

// The history is read as a stream; it refuses the same out-of-range number in a member
// it skips as the document reader does.
TEST(ParseHistory, OutOfRangeNumberInAnUnknownMember) {
    const std::string entry = "{\"id\":1,\"text\":\"a\",\"pinned\":false,\"created_at\":0,\"tags\":[]";
    EXPECT_TRUE(parse_history("[" + entry + ",\"extra\":1e300}]").has_value());
    EXPECT_FALSE(parse_history("[" + entry + ",\"extra\":1e999}]").has_value());
}

TEST(ParseStrict, RefusesDeepNesting) {
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_FALSE(parse_strict(deep).has_value());
    std::string ok(500, '[');
    ok += std::string(500, ']');
    EXPECT_TRUE(parse_strict(ok).has_value());
}

TEST(ReadU64, NumberKinds) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t value;
    };
    const Case cases[] = {
        {"0", true, 0},
        {"18446744073709551615", true, 18446744073709551615ull},
        {"18446744073709551616", false, 0},
        {"-1", false, 0},
        {"1.0", false, 0},
        {"1e2", false, 0},
        {"\"5\"", false, 0},
        {"null", false, 0},
        {"true", false, 0},
    };
    for (const Case& c : cases) {
        auto v = parse_strict(c.text);
        ASSERT_TRUE(v) << c.text;
        std::uint64_t out = 0;
        EXPECT_EQ(read_u64(*v, out), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out, c.value);
        }
    }
}

// A name given twice is refused however many names lie between the two, in an object
// that is built, in one that is skipped inside a record, and in a record's own members;
// a name written with an escape is the same name.
TEST(ParseStrict, RefusesANameGivenTwiceAmongMany) {
    const std::string entry = "\"id\":1,\"text\":\"a\",\"pinned\":false,\"created_at\":0,\"tags\":[]";
    struct Case {
        std::size_t count;
        std::string last;
        bool ok;
    };
    const Case cases[] = {
        {0, "k0", true},
        {1, "k0", false},
        {10000, "k10000", true},
        {10000, "k0", false},
        {10000, "k9999", false},
        {10000, "k\\u0039999", false},  // "k9999" with an escape
        {10000, "k\\u0030", false},
        {10000, "K0", true},
    };
    auto joined = [](std::initializer_list<std::string_view> parts) {
        std::string text;
        for (std::string_view p : parts) text.append(p);
        return text;
    };
    for (const Case& c : cases) {
        const std::string listed = tov::testing::many_members(c.count, c.last);
        const std::string object = joined({"{", listed, "}"});
        SCOPED_TRACE(std::to_string(c.count) + " then " + c.last);
        EXPECT_EQ(parse_strict(object).has_value(), c.ok);
        EXPECT_EQ(parse_history(joined({"[{", entry, ",\"extra\":", object, "}]"})).has_value(), c.ok);
        EXPECT_EQ(parse_history(joined({"[{", entry, ",", listed, "}]"})).has_value(), c.ok);
    }
}
