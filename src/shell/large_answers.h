// Command answers too large to hand to a page through the script-message reply: there,
// the main thread would turn the whole text into a script string and then copy it for
// the web process, a stall of tens of milliseconds per megabyte. Such an answer is kept
// here instead and the reply names its address on the page scheme; the page fetches it,
// and the text streams to the web process in pieces while the loop goes on.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glib.h>

namespace tov {

// Answers from this size on go by address.
inline constexpr std::size_t kLargeAnswerBytes = 64 * 1024;
// Answers kept for pages that have not fetched them yet; older ones are dropped (their
// page went away, or reloaded, before it fetched them).
inline constexpr std::size_t kLargeAnswersKept = 16;

// One answer as it is served: its text, or that text gzip-compressed (answer_gzip.h).
struct KeptAnswer {
    std::shared_ptr<const std::string> bytes;
    bool gzip = false;
};

struct LargeAnswers {
    std::uint64_t next_id = 1;
    std::deque<std::pair<std::string, KeptAnswer>> waiting;  // path, answer
};

// The last large answer of each command that each window was given, by number, so that
// the next one can be sent as its difference from it (answer_delta.h) when the page says
// it holds that one. Command worker only.
struct AnswerBases {
    struct Kept {
        std::uint64_t number = 0;
        std::shared_ptr<const std::string> text;
        std::shared_ptr<const std::vector<std::size_t>> element_ends;  // of a list, when known
    };
    std::uint64_t next_number = 1;
    std::map<std::string, Kept> by_caller;  // window label and command
};

// Keeps the answer for one fetch and answers its address path ("/_answer/<n>").
std::string keep_large_answer(LargeAnswers& answers, KeptAnswer answer);

// The answer kept under this path, taken out: each answer is served once. No bytes when
// the path names no answer that is kept.
KeptAnswer take_large_answer(LargeAnswers& answers, std::string_view path);

// An answer's text as GBytes without a copy: the bytes keep the text alive.
GBytes* answer_bytes(std::shared_ptr<const std::string> text);

}  // namespace tov
