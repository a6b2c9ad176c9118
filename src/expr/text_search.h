// Searching one character value in another, for `$`, AT and RAT. An empty
// value, or one that begins with a NUL byte, is found nowhere.
#pragma once

#include <string_view>

#include "expr/value_slot.h"

namespace qf::expr {

inline bool searchable(const ValueSlot& slot) { return slot.length > 0 && slot.data[0] != 0; }

inline std::string_view slotView(const ValueSlot& slot) { return {slotText(slot), slotLength(slot)}; }

// 1-based position of the first occurrence of `needle` in `haystack`, or 0.
inline std::size_t findFirst(const ValueSlot& needle, const ValueSlot& haystack) {
  if (!searchable(needle) || !searchable(haystack)) return 0;
  std::size_t at = slotView(haystack).find(slotView(needle));
  return at == std::string_view::npos ? 0 : at + 1;
}

// 1-based position of the last occurrence, or 0.
inline std::size_t findLast(const ValueSlot& needle, const ValueSlot& haystack) {
  if (!searchable(needle) || !searchable(haystack)) return 0;
  std::size_t at = slotView(haystack).rfind(slotView(needle));
  return at == std::string_view::npos ? 0 : at + 1;
}

}  // namespace qf::expr
