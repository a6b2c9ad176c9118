// One key added to a leaf where the leaf stands: the entries after it move
// up by one entry, the stored bytes of the keys after it move down, and only
// the new key and the key that follows it are compressed again. The page
// then holds the bytes that encoding all its keys afresh would give, at the
// cost of the keys before the new one instead of the whole leaf twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/index_format.h"

namespace qf::index {

// What a search that stopped on a leaf's insertion point saw there, so that
// the insertion need not rebuild the keys before that point again: the key
// before it and the key at it, with their stored bytes' places. The
// insertion takes it only while the page shows the same entries and free
// count, else it reads the leaf itself.
struct LeafSpot {
  bool valid = false;
  std::uint32_t page = 0;
  std::uint16_t keyCount = 0;
  std::uint16_t freeBytes = 0;
  std::size_t index = 0;         // the insertion point: the follower's entry
  std::size_t data = 0;          // where the stored bytes of the keys before it end, downwards
  std::size_t followerData = 0;  // where the follower's stored bytes begin
  LeafEntry follower;            // its entry, when index < keyCount
  std::uint8_t beforeKey[kMaxKeyLength];    // key index - 1, when index > 0
  std::uint8_t followerKey[kMaxKeyLength];  // key index, when index < keyCount
};

enum class LeafInsertion {
  Inserted,
  NoRoom,       // the leaf has no room for the key: it must split
  Elsewise,     // the record number needs a wider field, or the page does not read as a leaf
};

// Inserts `key` with `record` before entry `index` (from 0; the key count
// puts it after the last) of the leaf `page`. Unless Inserted the page is
// unchanged and the caller encodes the leaf again, splitting it as it needs
// (and reports a damaged page).
// With `spot`, the keys before `index` are not rebuilt when the spot still
// describes the page.
LeafInsertion insertIntoLeaf(std::uint8_t* page, std::uint16_t keyLength, std::uint8_t pad, std::size_t index,
                             const std::uint8_t* key, std::uint32_t record, const LeafSpot* spot = nullptr);

}  // namespace qf::index
