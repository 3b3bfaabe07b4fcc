/*
 * Exercises a store that keeps large answers until they are fetched. keep_large_answer puts an
 * answer in and returns a fresh address under /_answer/; take_large_answer gives the answer for
 * that address and removes it, so a second take finds nothing. The store holds at most
 * kLargeAnswersKept answers and drops the oldest to make room.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/large_answers.h"

using namespace tov;

namespace {

// Wraps a string as an answer that is not marked as gzip.
KeptAnswer text(const std::string& s) { return {std::make_shared<const std::string>(s), false}; }

}  // namespace

TEST(LargeAnswers, EachAnswerIsTakenOnceByItsOwnAddress) {
    LargeAnswers answers;
    const std::string a = keep_large_answer(answers, text("first"));
    const std::string b = keep_large_answer(answers, text("second"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.starts_with("/_answer/"));
    // An unknown address yields an answer with null bytes and leaves the two waiting ones in
    // place.
    EXPECT_EQ(take_large_answer(answers, "/_answer/nothing").bytes, nullptr);
    ASSERT_NE(take_large_answer(answers, b).bytes, nullptr);
    EXPECT_EQ(take_large_answer(answers, b).bytes, nullptr) << "served twice";
    auto first = take_large_answer(answers, a).bytes;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, "first");
    EXPECT_TRUE(answers.waiting.empty());
}

TEST(LargeAnswers, AnswersNeverFetchedAreDroppedOldestFirst) {
    LargeAnswers answers;
    std::vector<std::string> paths;
    // Two more than the store keeps, so the answers numbered 0 and 1 are pushed out and the last
    // one kept has the text kLargeAnswersKept + 1.
    for (std::size_t i = 0; i < kLargeAnswersKept + 2; ++i) paths.push_back(keep_large_answer(answers, text(std::to_string(i))));
    EXPECT_EQ(answers.waiting.size(), kLargeAnswersKept);
    EXPECT_EQ(take_large_answer(answers, paths[0]).bytes, nullptr);
    EXPECT_EQ(take_large_answer(answers, paths[1]).bytes, nullptr);
    auto last = take_large_answer(answers, paths.back()).bytes;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, std::to_string(kLargeAnswersKept + 1));
}

TEST(LargeAnswers, ACompressedAnswerIsServedAsOne) {
    LargeAnswers answers;
    const std::string path = keep_large_answer(answers, {std::make_shared<const std::string>("packed"), true});
    KeptAnswer kept = take_large_answer(answers, path);
    ASSERT_NE(kept.bytes, nullptr);
    EXPECT_EQ(*kept.bytes, "packed");
    EXPECT_TRUE(kept.gzip);
}
