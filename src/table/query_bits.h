// One record's bit in a query bitmap: record 1 is the most significant bit
// of byte 0. Navigation reads the bits to step over records a query keeps
// out; the query layer (query/query_bitmap.h) makes the bitmaps.
#pragma once

#include <cstdint>

namespace qf::table {

inline bool bitOf(const std::uint8_t* bitmap, std::int32_t bytes, std::int32_t record) {
  if (bitmap == nullptr || record < 1) return false;
  std::int32_t at = (record - 1) / 8;
  return at < bytes && (bitmap[at] & (0x80u >> ((record - 1) % 8))) != 0;
}

inline void setBit(std::uint8_t* bitmap, std::int32_t record, bool on) {
  std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> ((record - 1) % 8));
  std::uint8_t& byte = bitmap[(record - 1) / 8];
  byte = static_cast<std::uint8_t>(on ? byte | mask : byte & ~mask);
}

// The first record from `record` on in `direction` (+1 or -1) whose bit is
// set, within 1 to `records`; 0 when none. Whole empty bytes are passed in
// one step.
inline std::int32_t nextSetBit(const std::uint8_t* bitmap, std::int32_t bytes, std::int32_t records,
                               std::int32_t record, int direction) {
  if (bitmap == nullptr) return 0;
  const std::int32_t last = records < bytes * 8 ? records : bytes * 8;
  while (record >= 1 && record <= last) {
    if (bitmap[(record - 1) / 8] == 0) {
      record = direction > 0 ? ((record - 1) / 8 + 1) * 8 + 1 : ((record - 1) / 8) * 8;
      continue;
    }
    if (bitOf(bitmap, bytes, record)) return record;
    record += direction;
  }
  return 0;
}

}  // namespace qf::table
