// The query bitmap: one bit per record, record 1 the most significant bit of
// byte 0, sized for the record count plus 64 spare bytes so that the table
// can grow by 512 records before the bitmap must. The area keeps a master
// bitmap (what the optimiser built or the host's bits) and an active copy,
// which the visibility test reads.
#pragma once

#include <cstdint>

#include "frame/records.h"
#include "table/query_bits.h"

namespace qf::query {

using table::bitOf;
using table::setBit;
using table::nextSetBit;

inline constexpr std::int32_t kBitmapSpareBytes = 64;

inline std::int32_t bitmapBytesFor(std::int32_t recordCount) {
  return (recordCount < 0 ? 0 : recordCount / 8) + kBitmapSpareBytes;
}

// A zero-filled bitmap of `bytes` bytes in host memory; null when memory
// runs out.
std::uint8_t* newBitmap(std::int32_t bytes);
// The set bits of records 1 to `records`.
std::int32_t countBits(const std::uint8_t* bitmap, std::int32_t bytes, std::int32_t records);
// The master bitmap copied into the active one (made when missing), both
// sized for `records` records; false when memory runs out.
bool publishMaster(DbfArea& area, std::int32_t records);

}  // namespace qf::query
