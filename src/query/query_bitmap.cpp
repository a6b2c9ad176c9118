#include "query/query_bitmap.h"

#include <algorithm>
#include <cstring>

#include "frame/host_memory.h"

namespace qf::query {

std::uint8_t* newBitmap(std::int32_t bytes) {
  auto* bitmap = hostNew<std::uint8_t>(static_cast<std::size_t>(bytes));
  if (bitmap != nullptr) std::memset(bitmap, 0, static_cast<std::size_t>(bytes));
  return bitmap;
}

namespace {

// The set bits of a word, without the processor's instruction (the 32-bit
// build may not assume one).
int bitsOf(std::uint64_t word) {
  word = word - ((word >> 1) & 0x5555555555555555ull);
  word = (word & 0x3333333333333333ull) + ((word >> 2) & 0x3333333333333333ull);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0Full;
  return static_cast<int>((word * 0x0101010101010101ull) >> 56);
}

}  // namespace

std::int32_t countBits(const std::uint8_t* bitmap, std::int32_t bytes, std::int32_t records) {
  if (bitmap == nullptr || records <= 0) return 0;
  std::int32_t whole = std::min(records / 8, bytes);
  std::int32_t count = 0;
  std::int32_t i = 0;
  for (; i + 8 <= whole; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bitmap + i, sizeof word);
    count += bitsOf(word);
  }
  for (; i < whole; ++i) count += bitsOf(bitmap[i]);
  for (std::int32_t record = whole * 8 + 1; record <= records; ++record) count += bitOf(bitmap, bytes, record);
  return count;
}

bool publishMaster(DbfArea& area, std::int32_t records) {
  // A copy: std::max takes references, and the packed field has none.
  const std::int32_t held = area.bitmapBytes;
  std::int32_t bytes = std::max(bitmapBytesFor(records), held);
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
