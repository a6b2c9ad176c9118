// The query bitmap: one bit per record, record 1 the most significant bit of
// byte 0, sized for the record count plus 64 spare bytes so that the table
// can grow by 512 records before the bitmap must. The area keeps a master
// bitmap (what the optimiser built or the host's bits) and an active copy,
// which the visibility test reads.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::query {

inline constexpr std::int32_t kBitmapSpareBytes = 64;

inline std::int32_t bitmapBytesFor(std::int32_t recordCount) {
  return (recordCount < 0 ? 0 : recordCount / 8) + kBitmapSpareBytes;
}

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

// A zero-filled bitmap of `bytes` bytes in host memory; null when memory
// runs out.
std::uint8_t* newBitmap(std::int32_t bytes);
// The set bits of records 1 to `records`.
std::int32_t countBits(const std::uint8_t* bitmap, std::int32_t bytes, std::int32_t records);
// The first record from `record` on in `direction` (+1 or -1) whose bit is
// set, within 1 to `records`; 0 when none.
std::int32_t nextSetBit(const std::uint8_t* bitmap, std::int32_t bytes, std::int32_t records, std::int32_t record,
                        int direction);

// The master bitmap copied into the active one (made when missing), both
// sized for `records` records; false when memory runs out.
bool publishMaster(DbfArea& area, std::int32_t records);

}  // namespace qf::query
