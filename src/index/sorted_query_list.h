// The key-ordered list of a small query's records that the query count
// leaves on an ascending controlling order: go top, go bottom and skip then
// follow its links instead of stepping through the order's keys. The order
// points at the first node of an array; the head is the node with the
// smallest key (equal keys in ascending record order).
#pragma once

#include <cstdint>

namespace qf {

#pragma pack(push, 1)
struct SortedQueryList {
  std::int32_t record;
  std::int16_t previous;  // -1: none
  std::int16_t next;      // -1: none
  std::uint8_t* key;      // only while the list is being built
  std::uint8_t spare[4];
};
#pragma pack(pop)

inline constexpr std::int16_t kNoQueryNode = -1;

}  // namespace qf
