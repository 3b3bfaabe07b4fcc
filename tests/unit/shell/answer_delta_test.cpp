#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "shell/answer_delta.h"

using namespace tov;

namespace {

// The page's view of a text: UTF-16 code units.
std::u16string utf16(const std::string& s) {
    std::u16string out;
    for (std::size_t i = 0; i < s.size();) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// Applies a delta as the page does; nothing when it does not fit the base.
std::optional<std::u16string> apply_delta(const std::string& base, const std::string& delta) {
    const std::u16string b = utf16(base);
    auto doc = nlohmann::json::parse(delta);
    if (doc.at("base_length").get<std::size_t>() != b.size()) return std::nullopt;
    std::u16string out;
    for (const auto& part : doc.at("parts")) {
        if (part.is_string()) {
            out += utf16(part.get<std::string>());
        } else {
            auto start = part.at(0).get<std::size_t>(), end = part.at(1).get<std::size_t>();
            if (start > end || end > b.size()) return std::nullopt;
            out += b.substr(start, end - start);
        }
    }
    return out;
}

std::string entry(int id, const std::string& text) {
    std::string out = "{\"id\":";
    out += std::to_string(id);
    out += ",\"text\":\"";
    out += text;
    out += "\",\"pinned\":false,\"created_at\":1,\"tags\":[]}";
    return out;
}

std::string history(const std::vector<int>& ids, const std::function<std::string(int)>& text_of) {
    std::string out = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i) out.push_back(',');
        out += entry(ids[i], text_of(ids[i]));
    }
    out.push_back(']');
    return out;
}

// Texts with characters of one to four bytes, so that byte and code-unit places differ.
std::string text_of(int id) {
    std::string t;
    for (int k = 0; k < 40; ++k) {
        t += "word ";
        t += std::to_string(id * 7 + k);
        if (k % 5 == 0) t += " \xe2\x96\x88";
        if (k % 9 == 0) t += " \xc3\xa9";
        if (k % 13 == 0) t += " \xf0\x9f\x98\x80";
        t += ' ';
    }
    return t;
}

void expect_made(const std::string& base, const std::string& next) {
    auto delta = answer_delta(base, next);
    ASSERT_TRUE(delta.has_value());
    EXPECT_LT(delta->size(), next.size() / 4);
    auto made = apply_delta(base, *delta);
    ASSERT_TRUE(made.has_value());
    EXPECT_TRUE(*made == utf16(next));
}

std::vector<int> range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i < to; ++i) v.push_back(i);
    return v;
}

}  // namespace

TEST(AnswerDelta, MakesEachKindOfHistoryChangeFromThePreviousAnswer) {
    const std::vector<int> ids = range(0, 300);
    const std::string base = history(ids, text_of);
    // Unchanged.
    expect_made(base, base);
    // A new entry first.
    std::vector<int> added = ids;
    added.insert(added.begin(), 1000);
    expect_made(base, history(added, text_of));
    // One more, and the oldest trimmed.
    added.pop_back();
    expect_made(base, history(added, text_of));
    // An entry deleted, one moved first (pinned), one changed (tagged).
    std::vector<int> edited = ids;
    edited.erase(edited.begin() + 120);
    std::rotate(edited.begin(), edited.begin() + 200, edited.begin() + 201);
    expect_made(base, history(edited, [](int id) { return id == 50 ? text_of(id) + "#tag" : text_of(id); }));
}

TEST(AnswerDelta, RandomEditsAreMadeExactly) {
    std::mt19937 random(7);
    std::vector<int> ids = range(0, 200);
    std::string base = history(ids, text_of);
    for (int round = 0; round < 40; ++round) {
        std::vector<int> next = ids;
        const int edits = 1 + static_cast<int>(random() % 3);
        for (int e = 0; e < edits; ++e) {
            const auto at = static_cast<std::ptrdiff_t>(random() % next.size());
            switch (random() % 3) {
                case 0: next.insert(next.begin() + at, 10000 + round * 10 + e); break;
                case 1: next.erase(next.begin() + at); break;
                default: std::rotate(next.begin(), next.begin() + at, next.begin() + at + 1);
            }
        }
        std::string made = history(next, text_of);
        auto delta = answer_delta(base, made);
        ASSERT_TRUE(delta.has_value()) << "round " << round;
        auto applied = apply_delta(base, *delta);
        ASSERT_TRUE(applied.has_value()) << "round " << round;
        ASSERT_TRUE(*applied == utf16(made)) << "round " << round;
        ids = next;
        base = made;
    }
}

TEST(AnswerDelta, NoneWhenMostIsNewOrTheBaseIsNotUtf8) {
    const std::string base = history(range(0, 100), text_of);
    EXPECT_FALSE(answer_delta(base, history(range(500, 600), text_of)).has_value());
    std::string broken = base;
    broken[base.size() / 2] = '\xff';
    EXPECT_FALSE(answer_delta(broken, base).has_value());
}
