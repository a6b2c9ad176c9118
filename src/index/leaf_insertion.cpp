#include "index/leaf_insertion.h"

#include <cstring>

#include "index/index_format.h"

namespace qf::index {

namespace {

// Whether the search's spot still describes the leaf: the same entries and
// free count, the same insertion point, the follower's entry as it read it
// and its stored bytes where it saw them.
bool spotHolds(const LeafSpot* spot, const std::uint8_t* page, const LeafLayout& layout, std::uint16_t keyLength,
               std::size_t count, std::size_t freeBytes, std::size_t index, std::size_t storedLow) {
  if (spot == nullptr || !spot->valid || spot->keyCount != count || spot->freeBytes != freeBytes ||
      spot->index != index || spot->data > kIndexPageSize || spot->data < storedLow) {
    return false;
  }
  if (index == count) return spot->followerData == spot->data;
  LeafEntry entry = leafEntryAt(page, index, layout);
  if (entry.record != spot->follower.record || entry.duplicate != spot->follower.duplicate ||
      entry.trailing != spot->follower.trailing || entry.duplicate + entry.trailing > keyLength) {
    return false;
  }
  std::size_t stored = keyLength - entry.duplicate - entry.trailing;
  return spot->followerData <= spot->data && spot->data - spot->followerData == stored &&
         spot->followerData >= storedLow;
}

}  // namespace

LeafInsertion insertIntoLeaf(std::uint8_t* page, std::uint16_t keyLength, std::uint8_t pad, std::size_t index,
                             const std::uint8_t* key, std::uint32_t record, const LeafSpot* spot) {
  constexpr LeafInsertion kElsewise = LeafInsertion::Elsewise;
  if (keyLength == 0 || keyLength > kMaxKeyLength) return kElsewise;
  PageHeader header = PageHeader::decode(page);
  LeafLayout layout;
  if (!header.leaf() || !LeafLayout::decode(page, layout)) return kElsewise;
  const std::size_t count = header.keyCount;
  const std::size_t entryBytes = layout.entryBytes;
  const std::size_t entriesEnd = kLeafHeaderSize + count * entryBytes;
  if (index > count || record > layout.recordMask() || entriesEnd > kIndexPageSize) return kElsewise;
  const std::size_t freeBytes = readU16(page + 12);
  if (freeBytes > kIndexPageSize - entriesEnd) return kElsewise;
  // The lowest stored byte of all keys, as the free count gives it.
  const std::size_t storedLow = entriesEnd + freeBytes;

  // Keys index - 1 and index rebuilt from the leaf's start, with `data` the
  // lowest stored byte of the keys before `index`.
  // (Or taken from the search's spot.)
  std::uint8_t before[kMaxKeyLength];  // key index - 1
  std::uint8_t at[kMaxKeyLength];      // key index, the follower
  std::size_t data = kIndexPageSize;
  const bool hasFollower = index < count;
  LeafEntry follower;  // the entry of key `index`, when there is one
  std::size_t followerStored = 0;
  if (spotHolds(spot, page, layout, keyLength, count, freeBytes, index, storedLow)) {
    data = spot->data;
    if (index > 0) std::memcpy(before, spot->beforeKey, keyLength);
    if (hasFollower) {
      std::memcpy(at, spot->followerKey, keyLength);
      follower = spot->follower;
      followerStored = data - spot->followerData;
    }
  } else {
    for (std::size_t i = 0; i < index; ++i) {
      LeafEntry entry;
      if (!rebuildLeafKey(page, layout, keyLength, pad, i, storedLow, at, at, data, entry)) return kElsewise;
    }
    if (index > 0) std::memcpy(before, at, keyLength);
    if (hasFollower) {
      std::size_t followerData = data;
      if (!rebuildLeafKey(page, layout, keyLength, pad, index, storedLow, at, at, followerData, follower)) {
        return kElsewise;
      }
      followerStored = data - followerData;
    }
  }
  KeyCompression added = compressLeafKey(index > 0 ? before : nullptr, key, keyLength, pad, layout);
  KeyCompression next;
  if (hasFollower) next = compressLeafKey(key, at, keyLength, pad, layout);

  // What the leaf grows by: an entry and the new key's bytes, and the
  // follower's change (it may share more with the new key than with the
  // key it followed).
  const std::size_t newBytes = entryBytes + added.stored + next.stored;
  if (newBytes > freeBytes + followerStored) return LeafInsertion::NoRoom;
  const std::size_t newFree = freeBytes + followerStored - newBytes;

  // The stored bytes of the keys after the follower keep their bytes and
  // move by the change.
  const std::size_t restHigh = data - followerStored;
  const std::size_t restSize = restHigh - storedLow;
  const std::size_t newRestHigh = data - added.stored - next.stored;
  std::memmove(page + newRestHigh - restSize, page + storedLow, restSize);
  std::memcpy(page + data - added.stored, key + added.duplicate, added.stored);
  if (hasFollower) std::memcpy(page + newRestHigh, at + next.duplicate, next.stored);

  std::uint8_t* entryAt = page + kLeafHeaderSize + index * entryBytes;
  std::memmove(entryAt + entryBytes, entryAt, (count - index) * entryBytes);
  encodeLeafEntry(entryAt, layout, {record, added.duplicate, added.trailing});
  if (hasFollower) encodeLeafEntry(entryAt + entryBytes, layout, {follower.record, next.duplicate, next.trailing});
  // Free space reads as zeros, as in a leaf encoded afresh.
  std::memset(page + entriesEnd + entryBytes, 0, newFree);

  header.keyCount = static_cast<std::uint16_t>(count + 1);
  header.encode(page);
  writeU16(page + 12, static_cast<std::uint16_t>(newFree));
  return LeafInsertion::Inserted;
}

}  // namespace qf::index
