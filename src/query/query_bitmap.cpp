#include "query/query_bitmap.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "frame/host_memory.h"

namespace qf::query {

std::uint8_t* newBitmap(std::int32_t bytes) {
  auto* bitmap = hostNew<std::uint8_t>(static_cast<std::size_t>(bytes));
  if (bitmap != nullptr) std::memset(bitmap, 0, static_cast<std::size_t>(bytes));
  return bitmap;
}

std::int32_t countBits(const std::uint8_t* bitmap, std::int32_t bytes, std::int32_t records) {
  if (bitmap == nullptr || records <= 0) return 0;
  std::int32_t whole = std::min(records / 8, bytes);
  std::int32_t count = 0;
  for (std::int32_t i = 0; i < whole; ++i) count += std::popcount(bitmap[i]);
  for (std::int32_t record = whole * 8 + 1; record <= records; ++record) count += bitOf(bitmap, bytes, record);
  return count;
}

std::int32_t nextSetBit(const std::uint8_t* bitmap, std::int32_t bytes, std::int32_t records, std::int32_t record,
                        int direction) {
  if (bitmap == nullptr) return 0;
  std::int32_t last = std::min(records, bytes * 8);
  while (record >= 1 && record <= last) {
    // Whole empty bytes are passed in one step.
    if (bitmap[(record - 1) / 8] == 0) {
      record = direction > 0 ? ((record - 1) / 8 + 1) * 8 + 1 : ((record - 1) / 8) * 8;
      continue;
    }
    if (bitOf(bitmap, bytes, record)) return record;
    record += direction;
  }
  return 0;
}

bool publishMaster(DbfArea& area, std::int32_t records) {
  std::int32_t bytes = std::max(bitmapBytesFor(records), area.bitmapBytes);
  if (area.masterBitmap == nullptr) return false;
  if (bytes > area.bitmapBytes) {
    // The table grew past the spare bytes: the master grows with it.
    std::uint8_t* grown = newBitmap(bytes);
    if (grown == nullptr) return false;
    std::memcpy(grown, area.masterBitmap, static_cast<std::size_t>(area.bitmapBytes));
    hostRelease(area.masterBitmap);
    area.masterBitmap = grown;
    hostRelease(area.activeBitmap);
    area.activeBitmap = nullptr;
  }
  if (area.activeBitmap == nullptr) area.activeBitmap = newBitmap(bytes);
  if (area.activeBitmap == nullptr) return false;
  std::memcpy(area.activeBitmap, area.masterBitmap, static_cast<std::size_t>(bytes));
  area.bitmapBytes = bytes;
  return true;
}

}  // namespace qf::query
