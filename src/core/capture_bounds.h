// Bounds on what capture asks of the clipboard's owner, so that a slow, hostile or
// broken application cannot hold up the next copy. Every clipboard implementation
// reads within them.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace tov {

// The wait for the owner's answer to one request, and for each chunk of a chunked one.
inline constexpr std::chrono::milliseconds kOwnerAnswerTime{1000};
// One answer, all its chunks together.
inline constexpr std::chrono::milliseconds kMaxTransferTime{8000};
// Everything one watcher pass asks of the owner.
inline constexpr std::chrono::milliseconds kMaxPassReadTime{8000};
// The most one answer may hold: larger ones are refused rather than held in memory.
inline constexpr std::size_t kMaxAnswerBytes = std::size_t(512) << 20;
// Of a long list of offered types, how many are looked at.
inline constexpr std::size_t kMaxTargetsConsidered = 256;

// The picture types to ask an owner for, in order: those of `known` that it offers (in
// the order of `known`, wherever they stand in its list), then its other "image/"
// types among the first kMaxTargetsConsidered it lists; kMaxTargetsConsidered at most.
std::vector<std::string> picture_types_to_ask(const std::vector<std::string>& offered,
                                              const std::vector<std::string>& known);

}  // namespace tov
