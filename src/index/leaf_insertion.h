// One key added to a leaf where the leaf stands: the entries after it move
// up by one entry, the stored bytes of the keys after it move down, and only
// the new key and the key that follows it are compressed again. The page
// then holds the bytes that encoding all its keys afresh would give, at the
// cost of the keys before the new one instead of the whole leaf twice.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qf::index {

enum class LeafInsertion {
  Inserted,
  NoRoom,       // the leaf has no room for the key: it must split
  Elsewise,     // the record number needs a wider field, or the page does not read as a leaf
};

// Inserts `key` with `record` before entry `index` (from 0; the key count
// puts it after the last) of the leaf `page`. Unless Inserted the page is
// unchanged and the caller encodes the leaf again, splitting it as it needs
// (and reports a damaged page).
LeafInsertion insertIntoLeaf(std::uint8_t* page, std::uint16_t keyLength, std::uint8_t pad, std::size_t index,
                             const std::uint8_t* key, std::uint32_t record);

}  // namespace qf::index
