#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/large_answers.h"

using namespace tov;

namespace {

std::shared_ptr<const std::string> text(const std::string& s) { return std::make_shared<const std::string>(s); }

}  // namespace

TEST(LargeAnswers, EachAnswerIsTakenOnceByItsOwnAddress) {
    LargeAnswers answers;
    const std::string a = keep_large_answer(answers, text("first"));
    const std::string b = keep_large_answer(answers, text("second"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.starts_with("/_answer/"));
    EXPECT_EQ(take_large_answer(answers, "/_answer/nothing"), nullptr);
    ASSERT_NE(take_large_answer(answers, b), nullptr);
    EXPECT_EQ(take_large_answer(answers, b), nullptr) << "served twice";
    auto first = take_large_answer(answers, a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(*first, "first");
    EXPECT_TRUE(answers.waiting.empty());
}

TEST(LargeAnswers, AnswersNeverFetchedAreDroppedOldestFirst) {
    LargeAnswers answers;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < kLargeAnswersKept + 2; ++i) paths.push_back(keep_large_answer(answers, text(std::to_string(i))));
    EXPECT_EQ(answers.waiting.size(), kLargeAnswersKept);
    EXPECT_EQ(take_large_answer(answers, paths[0]), nullptr);
    EXPECT_EQ(take_large_answer(answers, paths[1]), nullptr);
    auto last = take_large_answer(answers, paths.back());
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(*last, std::to_string(kLargeAnswersKept + 1));
}
