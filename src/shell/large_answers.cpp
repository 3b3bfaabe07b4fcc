/*
 * Holds large answers in a first-in, first-out queue: keeping one appends it under a numbered
 * path, taking it moves it out, and its text can then be wrapped for GLib without copying.
 */
#include "shell/large_answers.h"

#include <algorithm>

namespace tov {

std::string keep_large_answer(LargeAnswers& answers, KeptAnswer answer) {
    std::string path = "/_answer/" + std::to_string(answers.next_id++);
    // Making room first caps the queue: with 16 waiting, a 17th pushes out the oldest, whose path
    // then finds nothing.
    if (answers.waiting.size() >= kLargeAnswersKept) answers.waiting.pop_front();
    answers.waiting.emplace_back(path, std::move(answer));
    return path;
}

KeptAnswer take_large_answer(LargeAnswers& answers, std::string_view path) {
    auto it = std::find_if(answers.waiting.begin(), answers.waiting.end(),
                           [&](const auto& kept) { return kept.first == path; });
    if (it == answers.waiting.end()) return {};
    KeptAnswer answer = std::move(it->second);
    answers.waiting.erase(it);
    return answer;
}

// text must not be null, as it is in what take_large_answer returns for an unknown path. The
// GBytes owns the heap-held shared_ptr and deletes it when freed.
GBytes* answer_bytes(std::shared_ptr<const std::string> text) {
    auto* held = new std::shared_ptr<const std::string>(std::move(text));
    return g_bytes_new_with_free_func((*held)->data(), (*held)->size(),
                                      [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, held);
}

}  // namespace tov
