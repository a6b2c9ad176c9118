#include "index/order_search.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "frame/driver_state.h"
#include "frame/errors.h"
#include "frame/host_services.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/leaf_insertion.h"
#include "index/order_tree.h"

namespace qf::index {

namespace {

// One leaf as a search sees it: the page in the order's cache (valid until
// the cache is next asked for a page), its header and entry layout, and
// where its stored key bytes end.
struct Leaf {
  std::uint32_t position = 0;
  const std::uint8_t* page = nullptr;
  PageHeader header;
  LeafLayout layout;
  std::uint16_t lastOffset = kIndexPageSize;  // data offset after the last key

  int count() const { return header.keyCount; }
  std::size_t entriesEnd() const { return kLeafHeaderSize + std::size_t{header.keyCount} * layout.entryBytes; }
};

// A key of a leaf rebuilt in place: the key before it, the data offset its
// stored bytes end at, and after a step the entry just read.
struct LeafKey {
  std::uint8_t bytes[kMaxKeyLength];
  std::uint16_t offset = kIndexPageSize;
  LeafEntry entry;
};

std::uint32_t damaged() {
  reportCode(kIndexFormat);
  return 0;
}

bool formatFault() {
  reportCode(kIndexFormat);
  return false;
}

void unposition(OrderTag& order) {
  order.depth = -1;
  order.currentRecord = 0;
}

// Rebuilds entry `index`'s key into `key` from `previous` (entry index -
// 1's; the same object for a rebuild in place). False, `key` unchanged,
// when the entry's counts or stored bytes do not fit the page.
bool stepLeafKey(const OrderTag& order, const Leaf& leaf, int index, const LeafKey& previous, LeafKey& key) {
  if (index < 0 || index >= leaf.count()) return false;
  std::size_t data = previous.offset;
  LeafEntry entry;
  if (!rebuildLeafKey(leaf.page, leaf.layout, order.keyLength, order.pad, static_cast<std::size_t>(index),
                      leaf.entriesEnd(), previous.bytes, key.bytes, data, entry)) {
    return false;
  }
  key.offset = static_cast<std::uint16_t>(data);
  key.entry = entry;
  return true;
}

bool stepLeafKey(const OrderTag& order, const Leaf& leaf, int index, LeafKey& key) {
  return stepLeafKey(order, leaf, index, key, key);
}

// The keys of a leaf scan: the key reached and, when a spot is wanted, the
// one before it (two buffers that trade places at each step).
class LeafScan {
 public:
  explicit LeafScan(bool keepBefore) : keepBefore_(keepBefore) {}
  bool step(const OrderTag& order, const Leaf& leaf, int index) {
    if (!keepBefore_) return stepLeafKey(order, leaf, index, *at_);
    if (!stepLeafKey(order, leaf, index, *at_, *before_)) return false;
    std::swap(at_, before_);
    return true;
  }
  LeafKey& at() { return *at_; }
  const LeafKey& before() const { return *before_; }

 private:
  bool keepBefore_;
  LeafKey keys_[2];
  LeafKey* at_ = &keys_[0];
  LeafKey* before_ = &keys_[1];
};

// The spot of an insertion before entry `index` (the scan on it, or past
// the last key with the scan on that one).
void fillSpot(LeafSpot& spot, const Leaf& leaf, int index, const LeafScan& scan, const LeafKey& at,
              std::uint16_t keyLength) {
  spot.valid = true;
  spot.page = leaf.position;
  spot.keyCount = static_cast<std::uint16_t>(leaf.count());
  spot.freeBytes = readU16(leaf.page + 12);
  spot.index = static_cast<std::size_t>(index);
  if (index >= leaf.count()) {
    spot.data = spot.followerData = at.offset;
    std::memcpy(spot.beforeKey, at.bytes, keyLength);
    return;
  }
  spot.data = index > 0 ? scan.before().offset : kIndexPageSize;
  if (index > 0) std::memcpy(spot.beforeKey, scan.before().bytes, keyLength);
  spot.followerData = at.offset;
  spot.follower = at.entry;
  std::memcpy(spot.followerKey, at.bytes, keyLength);
}

// Checks the whole leaf as its decoder would, every key rebuilt in one
// buffer: the header, the layout, every entry's counts and stored bytes, the
// free count.
bool checkLeafPage(const OrderTag& order, Leaf& leaf) {
  leaf.header = PageHeader::decode(leaf.page);
  if (!leaf.header.leaf() || !LeafLayout::decode(leaf.page, leaf.layout) || leaf.entriesEnd() > kIndexPageSize) {
    return formatFault();
  }
  LeafKey key;
  for (int i = 0; i < leaf.count(); ++i) {
    if (!stepLeafKey(order, leaf, i, key)) return formatFault();
  }
  std::size_t storedTotal = kIndexPageSize - key.offset;
  if (readU16(leaf.page + 12) != kLeafSpace - leaf.entriesEnd() + kLeafHeaderSize - storedTotal) return formatFault();
  leaf.lastOffset = key.offset;
  return true;
}

// A leaf checked once since it was read is taken as it stands: its key
// bytes end where its free count says.
bool loadLeaf(OrderTag& order, std::uint32_t position, Leaf& leaf) {
  leaf.position = position;
  PageBuffer* buffer = treePageBuffer(order, position);
  if (buffer == nullptr) return false;
  leaf.page = buffer->image;
  if (leafChecked(*buffer)) {
    leaf.header = PageHeader::decode(leaf.page);
    if (leaf.header.leaf() && LeafLayout::decode(leaf.page, leaf.layout)) {
      std::size_t end = leaf.entriesEnd() + readU16(leaf.page + 12);
      if (end <= kIndexPageSize) {
        leaf.lastOffset = static_cast<std::uint16_t>(end);
        return true;
      }
    }
  }
  if (!checkLeafPage(order, leaf)) return false;
  setLeafChecked(*buffer, true);
  return true;
}

// Entry `index` (from 0) of a checked leaf, rebuilt from the leaf's start.
bool leafKeyAt(const OrderTag& order, const Leaf& leaf, int index, LeafKey& key) {
  key.offset = kIndexPageSize;
  for (int i = 0; i <= index; ++i) {
    if (!stepLeafKey(order, leaf, i, key)) return formatFault();
  }
  return true;
}

bool interiorFits(const PageHeader& header, std::uint16_t keyLength) {
  return !header.leaf() && header.keyCount > 0 && header.keyCount <= interiorCapacity(keyLength);
}

// The order on leaf entry `index` (from 1; 0 before the first key, count + 1
// after the last): the leaf level of the stack, and on a key (`key` holds
// it) the key, its data offset and record; off the keys record 0.
void settle(OrderTag& order, const Leaf& leaf, int index, const LeafKey* key) {
  PositionLevel& at = order.positions[order.depth];
  at.page = leaf.position;
  at.entry = static_cast<std::int16_t>(index);
  at.keyCount = static_cast<std::int16_t>(leaf.count());
  if (key != nullptr) {
    order.currentKeyOffset = key->offset;
    order.currentRecord = key->entry.record;
    if (order.currentKey != nullptr) std::memcpy(order.currentKey, key->bytes, order.keyLength);
    return;
  }
  order.currentKeyOffset = index <= 0 || leaf.count() == 0 ? kIndexPageSize : leaf.lastOffset;
  order.currentRecord = 0;
}

// On entry `index` (from 1) of a checked leaf.
bool settleOnEntry(OrderTag& order, const Leaf& leaf, int index) {
  LeafKey key;
  if (!leafKeyAt(order, leaf, index - 1, key)) return false;
  settle(order, leaf, index, &key);
  return true;
}

// One key forward within the current leaf, stepping from the current key
// when the cached page still shows it where the order stands; false (no
// report) when the step needs the general path.
bool stepForwardInLeaf(OrderTag& order) {
  const PositionLevel& at = order.positions[order.depth];
  if (at.entry < 1 || at.entry >= at.keyCount || order.currentRecord == 0 || order.currentKey == nullptr) {
    return false;
  }
  PageBuffer* buffer = cachedPage(order, at.page);
  if (buffer == nullptr) return false;
  Leaf leaf;
  leaf.position = at.page;
  leaf.page = buffer->image;
  leaf.header = PageHeader::decode(leaf.page);
  if (!leaf.header.leaf() || leaf.header.keyCount != at.keyCount || !LeafLayout::decode(leaf.page, leaf.layout) ||
      leaf.entriesEnd() > kIndexPageSize) {
    return false;
  }
  LeafEntry current = leafEntryAt(leaf.page, std::size_t(at.entry - 1), leaf.layout);
  if (current.record != order.currentRecord) return false;
  LeafKey key;
  std::memcpy(key.bytes, order.currentKey, order.keyLength);
  key.offset = order.currentKeyOffset;
  if (!stepLeafKey(order, leaf, at.entry, key)) return false;
  settle(order, leaf, at.entry + 1, &key);
  return true;
}

std::int32_t oemFlag(const OrderTag& order) {
  if (order.file != nullptr && order.file->owner != nullptr && order.file->owner->dbfArea != nullptr) {
    return order.file->owner->dbfArea->oemKeys;
  }
  return 0;
}

// Compares `sought` with `key` from byte `from` over `length` bytes, one
// byte at a time (character keys by the host's collation of the differing
// byte). `differ` receives the first position that decided, `length` when
// equal.
int compareFrom(const OrderTag& order, const std::uint8_t* sought, const std::uint8_t* key, int from, int length,
                int& differ) {
  bool character = order.keyType == expr::kKeyCharacter;
  for (int i = from; i < length; ++i) {
    if (sought[i] == key[i]) continue;
    int c = character ? host()->compareKeys(sought + i, key + i, 1, oemFlag(order), 1) : (sought[i] < key[i] ? -1 : 1);
    if (c != 0) {
      differ = i;
      return c;
    }
  }
  differ = length;
  return 0;
}

// A page already on the stack above `level` would make the descent a loop.
bool onStack(const OrderTag& order, int level, std::uint32_t position) {
  for (int i = 0; i < level; ++i) {
    if (order.positions[i].page == position) return true;
  }
  return false;
}

// The interior entry to follow: the first whose key is not below the sought
// one, then for exact and insertion searches right over equal keys of lower
// records.
bool chooseInteriorEntry(const OrderTag& order, const std::uint8_t* page, const PageHeader& header,
                         const std::uint8_t* key, std::uint16_t length, int mode, std::uint32_t record,
                         int& chosen) {
  int count = header.keyCount;
  if (mode == kSearchFirst || mode == kSearchLast) {
    chosen = mode == kSearchFirst ? 0 : count - 1;
    return true;
  }
  InteriorEntry entry;
  int low = 0;
  int high = count - 1;
  while (high > low) {
    int mid = (low + high) / 2;
    if (!decodeInteriorEntry(page, order.keyLength, mid, entry)) return false;
    if (compareKeyPrefix(order, entry.key, key, length) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  chosen = low;
  if (mode != kSearchExact && mode != kSearchInsertion) return true;
  bool moved = false;
  while (chosen < count - 1) {
    if (!decodeInteriorEntry(page, order.keyLength, chosen, entry)) return false;
    if (compareKeyPrefix(order, entry.key, key, length) != 0 || entry.record >= record) break;
    ++chosen;
    moved = true;
  }
  if (mode == kSearchExact && moved) {
    if (!decodeInteriorEntry(page, order.keyLength, chosen, entry)) return false;
    if (compareKeyPrefix(order, entry.key, key, length) > 0) --chosen;
  }
  return true;
}

// Moves the parent levels along with a leaf that moved to its sibling in
// `direction`: the nearest parent that is not at its edge moves one entry,
// those below it to their sibling's first (or last) entry.
bool moveParents(OrderTag& order, int direction) {
  std::uint8_t page[kIndexPageSize];
  for (int level = order.depth - 1; level >= 0; --level) {
    PositionLevel& at = order.positions[level];
    if (direction > 0 && at.entry + 1 < at.keyCount) {
      ++at.entry;
      return true;
    }
    if (direction < 0 && at.entry > 0) {
      --at.entry;
      return true;
    }
    if (!readTreePage(order, at.page, page)) return false;
    PageHeader header = PageHeader::decode(page);
    std::uint32_t sibling = direction > 0 ? header.right : header.left;
    if (sibling == kNoPage || onStack(order, level, sibling)) return formatFault();
    if (!readTreePage(order, sibling, page)) return false;
    header = PageHeader::decode(page);
    if (!interiorFits(header, order.keyLength)) return formatFault();
    at = {sibling, static_cast<std::int16_t>(direction > 0 ? 0 : header.keyCount - 1),
          static_cast<std::int16_t>(header.keyCount)};
  }
  return formatFault();  // the root has no siblings
}

// Past the last key of the leaf the order ends on.
void placeAfterLast(OrderTag& order, const Leaf& leaf) { settle(order, leaf, leaf.count() + 1, nullptr); }

void setLeafResults(MethodCall& call, std::uint16_t shared, std::uint16_t stored, std::uint16_t trailing) {
  call.task->leafSearch[0] = shared;
  call.task->leafSearch[1] = stored;
  call.task->leafSearch[2] = trailing;
}

// Insertion after equal keys: forward over equal keys whose records are
// below `record`, across leaves; off the end the order stays after the last
// key.
std::uint32_t passLowerRecords(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint16_t length,
                               std::uint32_t record) {
  while (order.currentRecord != 0 && order.currentRecord < record) {
    std::int16_t depth = order.depth;
    PositionLevel saved[kPositionLevels];
    std::memcpy(saved, order.positions, sizeof saved);
    ReportScope scope;
    if (skipKeys(call, order, 1, true) == 0) {
      if (scope.failedHere()) return 0;
      order.depth = depth;
      std::memcpy(order.positions, saved, sizeof saved);
      Leaf leaf;
      if (!loadLeaf(order, order.positions[depth].page, leaf)) {
        unposition(order);
        return 0;
      }
      placeAfterLast(order, leaf);
      return 0;
    }
    if (compareKeyPrefix(order, order.currentKey, key, length) != 0) break;
  }
  return order.currentRecord;
}

}  // namespace

std::uint32_t descendToKey(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint16_t length,
                           int mode, std::uint32_t startPage, std::uint32_t record, LeafSpot* spot) {
  if (spot != nullptr) spot->valid = false;
  if (mode != kSearchInsertion) spot = nullptr;
  unposition(order);
  call.task->lastLeafRecord = 0;
  setLeafResults(call, 0, 0, 0);
  if (order.file == nullptr || order.keyLength == 0 || order.keyLength > kMaxKeyLength) return damaged();
  if (length > order.keyLength) length = order.keyLength;

  Leaf leaf;
  std::uint32_t position = startPage;
  int level = 0;
  for (;; ++level) {
    if (level >= kPositionLevels || onStack(order, level, position)) return damaged();
    const std::uint8_t* page = viewTreePage(order, position);
    if (page == nullptr) return 0;
    PageHeader header = PageHeader::decode(page);
    order.positions[level] = {position, 0, static_cast<std::int16_t>(header.keyCount)};
    if (header.leaf()) break;
    if (!interiorFits(header, order.keyLength)) return damaged();
    int chosen = 0;
    InteriorEntry entry;
    if (!chooseInteriorEntry(order, page, header, key, length, mode, record, chosen) ||
        !decodeInteriorEntry(page, order.keyLength, chosen, entry)) {
      return damaged();
    }
    order.positions[level].entry = static_cast<std::int16_t>(chosen);
    if (entry.child == 0) return damaged();
    position = entry.child;
  }
  if (!loadLeaf(order, position, leaf)) return 0;
  order.depth = static_cast<std::int16_t>(level);
  int count = leaf.count();
  if (count == 0) {
    settle(order, leaf, 1, nullptr);
    return 0;
  }
  if (mode == kSearchFirst || mode == kSearchLast) {
    if (!settleOnEntry(order, leaf, mode == kSearchFirst ? 1 : count)) {
      unposition(order);
      return 0;
    }
    return order.currentRecord;
  }

  // The leaf scan, each key rebuilt from the one before. A key that shares
  // more leading bytes with the one before it than that key shared with the
  // sought key is still smaller: it is passed without comparing.
  LeafScan scan(spot != nullptr);
  int differ = 0;
  int sharedBefore = 0;
  int stop = count;
  int sign = 1;
  for (int i = 0; i < count; ++i) {
    if (!scan.step(order, leaf, i)) {
      unposition(order);
      return damaged();
    }
    int from = scan.at().entry.duplicate;
    if (i > 0 && from > differ) continue;
    sharedBefore = i == 0 ? 0 : differ;
    sign = compareFrom(order, key, scan.at().bytes, from, length, differ);
    if (sign <= 0) {
      stop = i;
      break;
    }
  }
  LeafKey& candidate = scan.at();
  if (stop == count) {
    setLeafResults(call, static_cast<std::uint16_t>(differ), 0, 0);
    placeAfterLast(order, leaf);
    if (spot != nullptr) fillSpot(*spot, leaf, count, scan, candidate, order.keyLength);
    return mode == kSearchProbe ? candidate.entry.record : 0;
  }
  settle(order, leaf, stop + 1, &candidate);
  call.task->lastLeafRecord = static_cast<std::int32_t>(order.currentRecord);
  setLeafResults(call, static_cast<std::uint16_t>(sharedBefore),
                 static_cast<std::uint16_t>(order.keyLength - candidate.entry.duplicate - candidate.entry.trailing),
                 candidate.entry.trailing);
  if (sign == 0) {
    if (mode != kSearchInsertion) return order.currentRecord;
    // Over the equal keys of lower records this leaf holds, each rebuilt
    // from the one before; only a leaf that ends in them sends the search on
    // across leaves.
    bool equal = true;
    while (equal && scan.at().entry.record < record && stop + 1 < count) {
      if (!scan.step(order, leaf, stop + 1)) {
        unposition(order);
        return damaged();
      }
      ++stop;
      equal = compareKeyPrefix(order, scan.at().bytes, key, length) == 0;
    }
    settle(order, leaf, stop + 1, &scan.at());
    // A leaf that ends in equal keys of lower records sends the search on.
    const bool onward = equal && scan.at().entry.record < record;
    if (spot != nullptr && !onward) fillSpot(*spot, leaf, stop, scan, scan.at(), order.keyLength);
    std::uint32_t reached = onward ? passLowerRecords(call, order, key, length, record) : order.currentRecord;
    setLeafResults(call, order.keyLength, 0, 0);
    return reached;
  }
  if (mode == kSearchSoft) return 0;
  if (mode == kSearchInsertion) {
    if (spot != nullptr) fillSpot(*spot, leaf, stop, scan, candidate, order.keyLength);
    return order.currentRecord;
  }
  order.currentRecord = 0;
  return 0;
}

std::uint32_t skipKeys(MethodCall& call, OrderTag& order, std::int32_t n, bool /*decode*/) {
  // The key reached is always rebuilt: reading its leaf is the cost, and a
  // key left behind would only have to be fetched again.
  (void)call;
  if (order.depth < 0 || order.depth >= kPositionLevels || order.file == nullptr) {
    unposition(order);
    return 0;
  }
  if (n == 1 && stepForwardInLeaf(order)) return order.currentRecord;
  Leaf leaf;
  if (!loadLeaf(order, order.positions[order.depth].page, leaf)) {
    unposition(order);
    return 0;
  }
  if (n == 0) {
    int at = order.positions[order.depth].entry;
    if (at >= 1 && at <= leaf.count() && !settleOnEntry(order, leaf, at)) unposition(order);
    return order.currentRecord;
  }
  std::unordered_set<std::uint32_t> crossed{leaf.position};
  std::int64_t remaining = n > 0 ? n : -static_cast<std::int64_t>(n);
  int index = std::clamp<int>(order.positions[order.depth].entry, 0, leaf.count() + 1);
  for (;;) {
    std::uint32_t sibling;
    if (n > 0) {
      std::int64_t left = std::max(0, leaf.count() - index);
      if (left >= remaining) {
        index += static_cast<int>(remaining);
        break;
      }
      remaining -= left;
      sibling = leaf.header.right;
    } else {
      if (index > remaining) {
        index -= static_cast<int>(remaining);
        break;
      }
      remaining -= index;
      sibling = leaf.header.left;
    }
    if (sibling == kNoPage) {
      unposition(order);
      return 0;
    }
    bool loop = !crossed.insert(sibling).second;
    if (loop) reportCode(kIndexFormat);
    if (loop || !moveParents(order, n > 0 ? 1 : -1) || !loadLeaf(order, sibling, leaf)) {
      unposition(order);
      return 0;
    }
    index = n > 0 ? 0 : leaf.count();
    if (n < 0 && remaining == 0) break;
  }
  if (index < 1 || index > leaf.count()) {
    // Only an empty leaf inside the tree ends a step off its keys.
    reportCode(kIndexFormat);
    unposition(order);
    return 0;
  }
  if (!settleOnEntry(order, leaf, index)) {
    unposition(order);
    return 0;
  }
  return order.currentRecord;
}

bool goFirstKey(MethodCall& call, OrderTag& order) {
  return descendToKey(call, order, nullptr, 0, kSearchFirst, order.rootPage, 0) != 0;
}

bool goLastKey(MethodCall& call, OrderTag& order) {
  return descendToKey(call, order, nullptr, 0, kSearchLast, order.rootPage, 0) != 0;
}

std::uint32_t findKeyRecord(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint32_t record) {
  if (descendToKey(call, order, key, order.keyLength, kSearchExact, order.rootPage, record) == 0) return 0;
  while (order.currentRecord != record) {
    if (skipKeys(call, order, 1, true) == 0) {
      call.task->lastLeafRecord = 0;
      return 0;
    }
    if (compareOrderKeys(order, order.currentKey, key) != 0) {
      call.task->lastLeafRecord = static_cast<std::int32_t>(order.currentRecord);
      order.currentRecord = 0;
      return 0;
    }
  }
  return record;
}

SeekResult seekKey(MethodCall& call, OrderTag& order, std::uint8_t* key, std::uint16_t length, bool soft) {
  if (length > order.keyLength) length = order.keyLength;
  if (!order.descending) {
    if (descendToKey(call, order, key, length, soft ? kSearchSoft : kSearchExact, order.rootPage, 0) != 0) {
      return SeekResult::Found;
    }
    return soft && order.currentRecord != 0 ? SeekResult::Following : SeekResult::NotFound;
  }
  // Every key begins with no bytes: the first in descending order is the
  // last stored.
  if (length == 0) return goLastKey(call, order) ? SeekResult::Found : SeekResult::NotFound;
  // The first key in descending order that begins with the sought bytes is
  // the last one below the smallest key above all of them.
  std::int32_t character = order.keyType == expr::kKeyCharacter ? 1 : 0;
  host()->raiseKey(key, length, character);
  ReportScope scope;
  descendToKey(call, order, key, length, kSearchSoft, order.rootPage, 0);
  host()->lowerKey(key, length, character);
  if (scope.failedHere() || skipKeys(call, order, -1, true) == 0) {
    unposition(order);
    return SeekResult::NotFound;
  }
  if (compareKeyPrefix(order, order.currentKey, key, length) == 0) return SeekResult::Found;
  if (soft) return SeekResult::Following;
  order.currentRecord = 0;
  return SeekResult::NotFound;
}

}  // namespace qf::index
