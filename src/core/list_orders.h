// The orders the program hands lists out in. Every one is a stable sort.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/app_state.h"

namespace tov {

// Pinned first, then larger id first.
void sort_clips_pinned_newest(std::vector<const ClipItem*>& items);

// 1..9 then a..z by the key of the slot's first character.
void sort_quick_slots_by_slot(std::vector<QuickSlot>& slots);
std::uint8_t quick_slot_key(const std::string& slot);

// Larger count first; equal counts by name, byte-wise.
void sort_counts_desc(std::vector<std::pair<std::string, std::uint64_t>>& pairs);

// Positions into history, the entry with the smaller id first.
void sort_indices_oldest_first(std::vector<std::uint64_t>& positions, const std::vector<ClipItem>& history);

}  // namespace tov
