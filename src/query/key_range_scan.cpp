#include "query/key_range_scan.h"

#include <algorithm>
#include <cstring>

#include "frame/driver_state.h"
#include "index/order_position.h"
#include "index/order_search.h"
#include "index/order_tree.h"
#include "index/read_lock.h"
#include "query/query_bitmap.h"

namespace qf::query {

namespace {

bool startsAtTop(const KeyRange& range) {
  return range.forCondition || (range.flags & (kRangeLess | kRangeContains)) != 0;
}

bool contains(const std::uint8_t* key, std::uint16_t length, const std::vector<std::uint8_t>& part) {
  if (part.empty() || part.size() > length) return part.empty();
  return std::search(key, key + length, part.begin(), part.end()) != key + length;
}

// The relative stored position of the first key not below `key`'s first
// `length` bytes; 1 past the last key.
double positionOf(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint16_t length) {
  // A soft search that stops on a greater key answers 0 too: where the
  // order stands tells, not the record number.
  index::descendToKey(call, order, key, length, index::kSearchSoft, order.rootPage, 0);
  double at = order.depth >= 0 ? std::min(1.0, index::storedFraction(order)) : 1.0;
  order.depth = -1;  // the order no longer stands on the area's record
  return at;
}

// Every record's bit from 1 to `records` turned over; the spare bits past
// them stay clear.
void invertRecords(std::uint8_t* bitmap, std::int32_t bytes, std::int32_t records) {
  const std::int32_t whole = std::min(records / 8, bytes);
  for (std::int32_t i = 0; i < whole; ++i) bitmap[i] = static_cast<std::uint8_t>(~bitmap[i]);
  for (std::int32_t record = whole * 8 + 1; record <= records && (record - 1) / 8 < bytes; ++record) {
    setBit(bitmap, record, !bitOf(bitmap, bytes, record));
  }
}

}  // namespace

double estimateRange(MethodCall& call, OrderTag& order, const KeyRange& range) {
  if (range.empty) return 0.0;
  if (range.forCondition || (range.flags & kRangeContains) != 0) return 1.0;
  // An empty text compares equal with every key.
  if (range.length == 0) return (range.flags & kRangeEqual) != 0 ? 1.0 : 0.0;
  index::ReadLock lock(call, order);
  if (lock.failed()) return 1.0;
  std::vector<std::uint8_t> key(order.keyLength + 1u, order.pad);
  std::memcpy(key.data(), range.constant.data(), std::min<std::size_t>(range.length, range.constant.size()));
  double low = positionOf(call, order, key.data(), range.length);
  // Past every key that begins with the constant: the constant raised as
  // the host raises a seek key.
  host()->raiseKey(key.data(), range.length, order.keyType == expr::kKeyCharacter ? 1 : 0);
  double high = std::max(low, positionOf(call, order, key.data(), range.length));
  double fraction = 0.0;
  if (range.flags & kRangeLess) fraction += low;
  if (range.flags & kRangeEqual) fraction += high - low;
  if (range.flags & kRangeGreater) fraction += 1.0 - high;
  return std::clamp(fraction, 0.0, 1.0);
}

namespace {

constexpr std::uint8_t kEverySide = kRangeLess | kRangeEqual | kRangeGreater;

// A range taking most keys of an order that holds one key of every record
// is found as the complement of the keys outside it.
bool scansComplement(const OrderTag& order, const KeyRange& range, double estimate) {
  const bool everyRecordKeyed =
      order.forCondition == nullptr && order.unique == 0 && (order.flags & kOrderCustom) == 0;
  return estimate > 0.5 && everyRecordKeyed && !range.empty && !range.forCondition &&
         (range.flags & kRangeContains) == 0 && (range.flags & kEverySide) != kEverySide;
}

}  // namespace

double keysScanned(const OrderTag& order, const KeyRange& range, double estimate) {
  if (range.forCondition || (range.flags & kRangeContains) != 0) return 1.0;
  return scansComplement(order, range, estimate) ? 1.0 - estimate : estimate;
}

bool scanRange(MethodCall& call, OrderTag& order, const KeyRange& range, double estimate, std::uint8_t* bitmap,
               std::int32_t bytes, std::int32_t records, std::int64_t& keysRead) {
  keysRead = 0;
  if (range.empty) return true;
  if (scansComplement(order, range, estimate)) {
    KeyRange outside = range;
    outside.flags = static_cast<std::uint8_t>(kEverySide & ~range.flags);
    if (!scanRange(call, order, outside, 0.0, bitmap, bytes, records, keysRead)) return false;
    invertRecords(bitmap, bytes, records);
    return true;
  }
  index::ReadLock lock(call, order);
  if (lock.failed()) return false;
  ReportScope scope;
  // An empty constant still needs bytes to point at: a comparison of no
  // bytes is passed a pointer all the same.
  static const std::uint8_t kNoBytes[1] = {0};
  const std::uint8_t* constant = range.constant.empty() ? kNoBytes : range.constant.data();
  const std::uint16_t length = range.length;
  auto take = [&](std::uint32_t record) {
    if (record >= 1 && record <= static_cast<std::uint32_t>(records) &&
        (record - 1) / 8 < static_cast<std::uint32_t>(bytes)) {
      setBit(bitmap, static_cast<std::int32_t>(record), true);
    }
  };
  if (range.forCondition && !range.forValue) {
    // The records without a key: every bit set first, each key's cleared.
    for (std::int32_t record = 1; record <= records; ++record) setBit(bitmap, record, true);
  }
  bool pastConstant = false;
  // Whether keys comparing with the constant as `sign` says are taken.
  auto taken = [&](int sign) {
    return (sign < 0 && (range.flags & kRangeLess)) || (sign == 0 && (range.flags & kRangeEqual)) ||
           (sign > 0 && (range.flags & kRangeGreater));
  };
  index::LeafWalk walk;
  // A leaf is taken whole when every comparison its keys can give, from its
  // first key's to its last's, is one the range takes.
  walk.whole = [&](const std::uint8_t* first, const std::uint8_t* last) {
    if (range.forCondition || (range.flags & kRangeContains) != 0) return false;
    auto signOf = [&](const std::uint8_t* key) {
      const int c = index::compareKeyPrefix(order, key, constant, length);
      return (c > 0) - (c < 0);
    };
    const int low = signOf(first);
    const int high = signOf(last);
    for (int sign = low; sign <= high; ++sign) {
      if (!taken(sign)) return false;
    }
    return low <= high;
  };
  walk.record = [&](std::uint32_t record) {
    ++keysRead;
    take(record);
    return true;
  };
  walk.visit = [&](const std::uint8_t* key, std::uint32_t record) {
    ++keysRead;
    if (range.forCondition) {
      if (record >= 1 && record <= static_cast<std::uint32_t>(records)) {
        setBit(bitmap, static_cast<std::int32_t>(record), range.forValue);
      }
      return true;
    }
    if (range.flags & kRangeContains) {
      if (contains(key, length, range.constant)) take(record);
      return true;
    }
    if (pastConstant) {
      // Keys come in order: every one after a greater key is greater.
      take(record);
      return true;
    }
    int c = index::compareKeyPrefix(order, key, constant, length);
    if (taken(c)) take(record);
    pastConstant = c > 0;
    // Past the constant nothing more can be taken without the greater side.
    return !(c > 0 && (range.flags & kRangeGreater) == 0);
  };
  bool walked = index::walkOrderLeavesFrom(*order.file, order, startsAtTop(range) ? nullptr : constant,
                                           startsAtTop(range) ? 0 : length, walk);
  return walked && !scope.failedHere();
}

}  // namespace qf::query
