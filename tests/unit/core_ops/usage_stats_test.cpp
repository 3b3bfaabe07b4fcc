/*
 * Feeds small hand-built histories to compute_usage_stats and compares single fields, or the whole
 * encoded text, with values worked out by hand. The current time goes in as a plain number of
 * seconds, so ages do not depend on the machine's clock. The last test takes the longer path:
 * history and paste count come from the shared state, the time from a fixed clock, and the result
 * passes through the encoder and a strict parser.
 */
#include <gtest/gtest.h>

#include "core/json_read.h"
#include "core/usage_stats.h"
#include "ops_test_support.h"

using namespace tov;
using namespace tov::testing;

namespace {
constexpr std::uint64_t kNow = 1'700'000'000;
}

TEST(UsageStats, EmptyHistory) {
    UsageStats s = compute_usage_stats({}, 4, kNow);
    EXPECT_EQ(s, (UsageStats{.total_copies = 4}));
    EXPECT_EQ(usage_stats_to_json(s),
              "{\"total_items\":0,\"pinned_count\":0,\"type_counts\":{},\"most_used\":[],\"total_copies\":4,"
              "\"avg_chars\":0,\"oldest_item_days\":0,\"tagged_items\":0,\"tag_counts\":{},\"top_tags\":[]}");
}

TEST(UsageStats, CountsKindsPinsAndCharacters) {
    std::vector<ClipItem> items = {
        clip(1, "a", true, kNow),
        clip(2, "https://x.org", false, kNow),
        clip(3, "[Image]\n0123456789abcdef", false, kNow),
        clip(4, "bb", true, kNow),
    };
    UsageStats s = compute_usage_stats(items, 0, kNow);
    EXPECT_EQ(s.total_items, 4u);
    EXPECT_EQ(s.pinned_count, 2u);
    EXPECT_EQ(s.type_counts, (std::map<std::string, std::uint64_t>{{"text", 2}, {"url", 1}, {"image", 1}}));
    // 1 + 13 + 24 + 2 = 40 characters over 4 entries.
    EXPECT_EQ(s.avg_chars, 10u);
    EXPECT_TRUE(s.most_used.empty());
}

// 1 + 2 + 4 = 7 characters over 3 entries is 2.33, reported as 2. The second text is 6 bytes long,
// but its two-byte UTF-8 letter counts once, giving 5.
TEST(UsageStats, AverageDropsRemainderAndCountsCharactersNotBytes) {
    EXPECT_EQ(compute_usage_stats({clip(1, "a"), clip(2, "bb"), clip(3, "cccc")}, 0, kNow).avg_chars, 2u);
    EXPECT_EQ(compute_usage_stats({clip(1, "caf\xC3\xA9s")}, 0, kNow).avg_chars, 5u);
}

TEST(UsageStats, OldestItemDays) {
    struct Case {
        std::uint64_t now;
        std::uint64_t oldest;
        std::uint64_t days;
    };
    const Case cases[] = {
        {kNow, kNow - 86399, 0},
        {kNow, kNow - 86400, 1},
        {kNow, kNow - 10 * 86400 - 5, 10},
        {kNow, kNow + 500, 0},  // in the future
        {0, 100, 0},            // clock before the epoch
    };
    for (const Case& c : cases) {
        // The older entry is put second, so taking the first entry's time would give a wrong age.
        // Times are unsigned: where the oldest lies after now, the answer must be 0 and not a
        // wrapped difference.
        std::vector<ClipItem> items = {clip(1, "x", false, c.oldest + 1000), clip(2, "y", false, c.oldest)};
        EXPECT_EQ(compute_usage_stats(items, 0, c.now).oldest_item_days, c.days) << c.oldest;
    }
}

TEST(UsageStats, TagCountsAndTopFive) {
    std::vector<ClipItem> items = {
        clip(1, "1", false, 0, {"c", "a", "b"}),
        clip(2, "2", false, 0, {"c", "a", "d"}),
        clip(3, "3", false, 0, {"c", "b", "e"}),
        clip(4, "4", false, 0, {"f"}),
        clip(5, "5"),
        clip(6, "6", false, 0, {"g", "g"}),
    };
    UsageStats s = compute_usage_stats(items, 0, kNow);
    EXPECT_EQ(s.tagged_items, 5u);
    EXPECT_EQ(s.tag_counts, (std::map<std::string, std::uint64_t>{
                                {"a", 2}, {"b", 2}, {"c", 3}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 2}}));
    // Ties are broken by name: a, b and g all have 2, and d takes the fifth place ahead of e and
    // f. The doubled g in one entry adds 2 to its tag count but only 1 to tagged_items.
    EXPECT_EQ(s.top_tags, (std::vector<std::string>{"c", "a", "b", "g", "d"}));
}

TEST(UsageStats, GetStatsReadsTheStateAndEncodesInDeclaredOrder) {
    FakeAppHandle app;
    // The clock is set in milliseconds while entry times are in seconds, hence the factor of 1000.
    FixedClock clock(app.own_run_parts.clock, static_cast<std::int64_t>(kNow) * 1000);
    app.shared.state.history.replace({clip(1, "x\"y", false, kNow - 3 * 86400, {"T\xC3\xA4g"})});
    app.shared.state.paste_count = 7;
    std::string json = usage_stats_to_json(get_stats(app.shared, app.own_run_parts.clock));
    EXPECT_EQ(json,
              "{\"total_items\":1,\"pinned_count\":0,\"type_counts\":{\"text\":1},\"most_used\":[],"
              "\"total_copies\":7,\"avg_chars\":3,\"oldest_item_days\":3,\"tagged_items\":1,"
              "\"tag_counts\":{\"T\xC3\xA4g\":1},\"top_tags\":[\"T\xC3\xA4g\"]}");
    EXPECT_TRUE(parse_strict(json));
}
