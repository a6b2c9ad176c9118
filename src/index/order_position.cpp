#include "index/order_position.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "expr/host_calls.h"
#include "expr/key_values.h"
#include "frame/errors.h"
#include "index/index_format.h"
#include "index/order_search.h"
#include "index/order_tree.h"
#include "index/read_lock.h"
#include "index/scope_bound.h"
#include "platform/platform.h"
#include "table/records.h"

namespace qf::index {

namespace {

// What a count of keys must put back: the order's place before it looked
// elsewhere.
class SavedPosition {
 public:
  explicit SavedPosition(const OrderTag& order)
      : depth_(order.depth), offset_(order.currentKeyOffset), record_(order.currentRecord) {
    std::memcpy(levels_, order.positions, sizeof levels_);
    // The key bytes belong to the place as much as the levels do: a step forward within a leaf
    // rebuilds the next key from currentKey, so another key left there would spoil the step.
    if (order.currentKey != nullptr) key_.assign(order.currentKey, order.currentKey + order.keyLength);
  }
  void restore(OrderTag& order) const {
    order.depth = depth_;
    order.currentKeyOffset = offset_;
    order.currentRecord = record_;
    std::memcpy(order.positions, levels_, sizeof levels_);
    if (!key_.empty()) std::memcpy(order.currentKey, key_.data(), key_.size());
  }

 private:
  std::int16_t depth_;
  std::uint16_t offset_;
  std::uint32_t record_;
  PositionLevel levels_[kPositionLevels];
  std::vector<std::uint8_t> key_;
};

// Adds the key counts of the leaves beside `from` in `direction` (-1 left,
// +1 right), up to and including `stop` (to the end when 0). False when
// `stop` was not met or a page failed; a loop is damage.
bool countLeavesToward(OrderTag& order, std::uint32_t from, int direction, std::uint32_t stop, std::uint64_t& sum) {
  std::uint8_t page[kIndexPageSize];
  std::unordered_set<std::uint32_t> seen{from};
  std::uint32_t position = from;
  for (;;) {
    if (!readTreePage(order, position, page)) return false;
    PageHeader header = PageHeader::decode(page);
    std::uint32_t next = direction < 0 ? header.left : header.right;
    // Running out of siblings is a success only for a count to the order's end; with a leaf to
    // stop at, it means that leaf lies the other way.
    if (next == kNoPage) return stop == 0;
    if (!seen.insert(next).second) {
      reportCode(kIndexFormat);
      return false;
    }
    if (!readTreePage(order, next, page)) return false;
    PageHeader nextHeader = PageHeader::decode(page);
    if (!nextHeader.leaf()) {
      reportCode(kIndexFormat);
      return false;
    }
    // The stop leaf is added whole; the caller takes off the part of it outside the scope.
    sum += nextHeader.keyCount;
    if (next == stop) return true;
    position = next;
  }
}


}  // namespace

void toStoredKeyForm(const MethodCall& call, const OrderTag& order, std::uint8_t* key, std::uint16_t length) {
  if (call.area != nullptr && call.area->oemKeys && order.keyType == expr::kKeyCharacter) {
    platform::ansiToOem(reinterpret_cast<const char*>(key), reinterpret_cast<char*>(key), length);
  }
}

namespace {

// The current record's key; with `onlyInOrder` false also for a record the
// FOR condition leaves out, to find where it would stand.
bool recordKey(MethodCall& call, OrderTag& order, std::vector<std::uint8_t>& key, bool onlyInOrder) {
  DbfArea& area = *call.area;
  if (area.eofFlag || area.recordNumber <= 0) return false;
  if (area.recordLoaded == 0 && table::readRecord(call, area.recordNumber) <= 0) return false;
  if (onlyInOrder) {
    // The FOR condition is evaluated in the task's current area, which need not be the area of
    // this call.
    expr::CurrentAreaGuard current(*call.task);
    call.task->currentArea = call.wa->areaNumber;
    if (!expr::OrderConditionHolds(*call.task, keyDescriptionOf(order))) return false;
  }
  key.resize(order.keyLength);
  return bufferRecordKey(call, order, key.data());
}

}  // namespace

bool bufferRecordKey(MethodCall& call, const OrderTag& order, std::uint8_t* key) {
  expr::CurrentAreaGuard current(*call.task);
  call.task->currentArea = call.wa->areaNumber;
  const std::uint8_t* result = expr::CurrentRecordKey(*call.task, keyDescriptionOf(order));
  if (result == nullptr) return false;
  // A character result may be shorter or longer than the key: with a key length of 10, a result of
  // 4 bytes gets 6 pad bytes after it and one of 12 is cut to 10. Other key types are taken at the
  // full key length.
  std::size_t length = order.keyType == expr::kKeyCharacter ? call.task->resultLength : order.keyLength;
  if (length > order.keyLength) length = order.keyLength;
  std::memset(key, order.pad, order.keyLength);
  std::memcpy(key, result, length);
  toStoredKeyForm(call, order, key, order.keyLength);
  return true;
}

bool currentRecordKeyOf(MethodCall& call, OrderTag& order, std::vector<std::uint8_t>& key) {
  return recordKey(call, order, key, true);
}

bool orderOnRecord(const MethodCall& call, const OrderTag& order) {
  // Record 0 means the order is on no key, so it must not match an area whose record number is 0.
  return order.depth >= 0 && order.currentRecord != 0 &&
         order.currentRecord == static_cast<std::uint32_t>(call.area->recordNumber);
}

bool syncOrderToRecord(MethodCall& call, OrderTag& order) {
  ReadLock lock(call, order);
  order.depth = -1;
  order.currentRecord = 0;
  if (lock.failed()) return false;
  // A record the FOR condition leaves out has no entry, but its key still
  // says where it would stand.
  std::vector<std::uint8_t> key;
  if (!recordKey(call, order, key, false)) return false;
  if (order.lookupKey != nullptr) std::memcpy(order.lookupKey, key.data(), order.keyLength);
  const auto record = static_cast<std::uint32_t>(call.area->recordNumber);
  ReportScope search;
  if (findKeyRecord(call, order, key.data(), record) == record) return true;
  if (search.failedHere()) return false;
  // No entry of its own: the order stands where (key, record) would go,
  // after the equal keys of lower records, so that the key there is the
  // record's next one and nothing before it is skipped.
  std::uint32_t next = descendToKey(call, order, key.data(), order.keyLength, kSearchInsertion, order.rootPage, record);
  // Past a leaf's last key the next one opens the following leaf.
  if (next == 0 && order.depth >= 0 && !search.failedHere()) next = skipKeys(call, order, 1, true);
  order.currentRecord = next;
  return false;
}

// Counts keys from the low bound, or from the order's first key, to the current one by summing the
// key counts of whole leaves, so the keys between are not decoded. The high bound plays no part.
std::uint32_t keyNumberOfRecord(MethodCall& call, OrderTag& order) {
  ReadLock lock(call, order);
  if (lock.failed()) return 0;
  if (!orderOnRecord(call, order) && !syncOrderToRecord(call, order)) return 0;
  const bool ascending = order.descending == 0;
  std::uint32_t boundPage = 0;
  int boundIndex = 0;
  int boundLeafCount = 0;
  if (order.lowBound != nullptr) {
    // Looking up the bound moves the order, and the current record's leaf and entry are still
    // needed afterwards.
    SavedPosition saved(order);
    // A copy, because a seek in a descending order changes the key bytes while it runs.
    std::vector<std::uint8_t> bound(order.lowBound->key, order.lowBound->key + order.keyLength + 1);
    // Soft, so that a bound equal to no key lands on the next one in the order's direction. If
    // there is none, the scope is empty and the number is 0.
    SeekResult sought = seekKey(call, order, bound.data(), order.lowBound->length, true);
    bool placed = sought != SeekResult::NotFound && order.depth >= 0;
    if (placed) {
      boundPage = order.positions[order.depth].page;
      boundIndex = order.positions[order.depth].entry;
      boundLeafCount = order.positions[order.depth].keyCount;
    }
    saved.restore(order);
    if (!placed) return 0;
  }
  const PositionLevel& leaf = order.positions[order.depth];
  const int current = leaf.entry;
  const int count = leaf.keyCount;
  std::int64_t number;
  if (boundPage != 0 && leaf.page == boundPage) {
    // With the bound at entry 3 and the record at entry 7 of one leaf, ascending gives 7 - 3 + 1 =
    // 5. A record before the bound comes out at 0 or less and is reported as 0.
    number = ascending ? current - boundIndex + 1 : boundIndex - current + 1;
  } else {
    // The current leaf's share, the current key included: entry 4 of 10 counts 4 ascending and 10
    // - 4 + 1 = 7 descending. The minimum covers an entry of count + 1, past the last key.
    std::uint64_t sum = ascending ? static_cast<std::uint64_t>(std::min(current, count))
                                  : static_cast<std::uint64_t>(count - current + 1);
    // Walks back toward the scope's start. A record on a leaf before the bound's moves away from
    // it, never meets it and gets 0.
    if (!countLeavesToward(order, leaf.page, ascending ? -1 : 1, boundPage, sum)) return 0;
    // Without a bound the count runs to the order's end; with one, the
    // bound's leaf counts only from the bound on.
    number = static_cast<std::int64_t>(sum);
    // Ascending, with the record at entry 4 and the bound at entry 18 of a leaf of 20, the sum 4 +
    // 20 loses 17 and gives 7: entries 18 to 20, then 1 to 4.
    if (boundPage != 0) number -= ascending ? boundIndex - 1 : boundLeafCount - boundIndex;
  }
  return number >= 1 ? static_cast<std::uint32_t>(number) : 0;
}

bool relativePositionOfRecord(MethodCall& call, OrderTag& order, double& position) {
  ReadLock lock(call, order);
  if (lock.failed()) return false;
  if (!orderOnRecord(call, order) && !syncOrderToRecord(call, order)) return false;
  double p = storedFraction(order);
  position = order.descending ? 1.0 - p : p;
  return true;
}

double storedFraction(const OrderTag& order) {
  // Starts in the middle of the key's own slot and works up to the root, taking the children of a
  // page as equal shares. Key 2 of a 4-key leaf gives (1 + 0.5) / 4 = 0.375; under the second of
  // two root entries that becomes (1 + 0.375) / 2 = 0.6875. The order must be positioned, since a
  // depth of -1 skips the loop and yields 0.5.
  double p = 0.5;
  for (int level = order.depth; level >= 0; --level) {
    const PositionLevel& at = order.positions[level];
    // The leaf level counts its entries from 1.
    double entry = level == order.depth ? at.entry - 1 : at.entry;
    p = at.keyCount > 0 ? (entry + p) / at.keyCount : 0.0;
  }
  return p;
}

std::uint32_t positionAtRelative(MethodCall& call, OrderTag& order, double position) {
  position = std::clamp(position, 0.0, 1.0);
  if (order.descending) position = 1.0 - position;
  ReadLock lock(call, order);
  if (lock.failed()) return 0;
  order.depth = -1;
  std::uint8_t page[kIndexPageSize];
  std::uint32_t at = order.rootPage;
  // The limit on levels also ends a descent through child pages that form a loop.
  for (int level = 0; level < kPositionLevels; ++level) {
    if (!readTreePage(order, at, page)) return 0;
    PageHeader header = PageHeader::decode(page);
    std::uint16_t count = header.keyCount;
    if (count == 0) return 0;
    // Reverses storedFraction: 0.6875 of 2 root entries is 1.375, so entry 1 with 0.375 left, and
    // 0.375 of 4 leaf keys is 1.5, the second key. A position of 1.0 would choose one past the end
    // and is held to the last entry.
    auto chosen = static_cast<std::size_t>(position * count);
    if (chosen >= count) chosen = count - 1u;
    // What is left of the position inside the chosen entry goes down a level.
    position = position * count - static_cast<double>(chosen);
    if (header.leaf()) {
      DecodedLeaf leaf;
      if (!decodeLeaf(page, order.keyLength, order.pad, leaf) || chosen >= leaf.records.size()) {
        reportCode(kIndexFormat);
        return 0;
      }
      std::vector<std::uint8_t> key(leaf.key(chosen, order.keyLength), leaf.key(chosen, order.keyLength) + order.keyLength);
      // This descent kept no path, so the key is looked up again from the root to fill the order's
      // levels, current key and record.
      return findKeyRecord(call, order, key.data(), leaf.records[chosen]);
    }
    InteriorEntry entry;
    if (count > interiorCapacity(order.keyLength) || !decodeInteriorEntry(page, order.keyLength, chosen, entry)) {
      reportCode(kIndexFormat);
      return 0;
    }
    at = entry.child;
  }
  reportCode(kIndexFormat);
  return 0;
}

}  // namespace qf::index
