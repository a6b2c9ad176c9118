#include "query/key_range_scan.h"

#include <algorithm>
#include <cstring>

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
  std::uint32_t record = index::descendToKey(call, order, key, length, index::kSearchSoft, order.rootPage, 0);
  double at = record == 0 ? 1.0 : index::storedFraction(order);
  order.depth = -1;  // the order no longer stands on the area's record
  return at;
}

// The constant raised to the smallest key above every key that begins
// with it; false when it is all 0xFF.
bool raised(std::vector<std::uint8_t>& key) {
  for (std::size_t i = key.size(); i-- > 0;) {
    if (key[i] != 0xFF) {
      ++key[i];
      key.resize(i + 1);
      return true;
    }
  }
  return false;
}

}  // namespace

double estimateRange(MethodCall& call, OrderTag& order, const KeyRange& range) {
  if (range.empty) return 0.0;
  if (range.forCondition || (range.flags & kRangeContains) != 0) return 1.0;
  index::ReadLock lock(call, order);
  if (lock.failed()) return 1.0;
  std::vector<std::uint8_t> key(range.constant.begin(), range.constant.begin() + range.length);
  double low = positionOf(call, order, key.data(), range.length);
  double high = 1.0;
  std::vector<std::uint8_t> above = key;
  if (raised(above)) high = positionOf(call, order, above.data(), static_cast<std::uint16_t>(above.size()));
  high = std::max(high, low);
  double fraction = 0.0;
  if (range.flags & kRangeLess) fraction += low;
  if (range.flags & kRangeEqual) fraction += high - low;
  if (range.flags & kRangeGreater) fraction += 1.0 - high;
  return std::clamp(fraction, 0.0, 1.0);
}

bool scanRange(MethodCall& call, OrderTag& order, const KeyRange& range, std::uint8_t* bitmap, std::int32_t bytes,
               std::int32_t records, std::int64_t& keysRead) {
  keysRead = 0;
  if (range.empty) return true;
  index::ReadLock lock(call, order);
  if (lock.failed()) return false;
  ReportScope scope;
  const std::uint8_t* constant = range.constant.data();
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
  auto visit = [&](const std::uint8_t* key, std::uint32_t record) {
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
    int c = index::compareKeyPrefix(order, key, constant, length);
    if ((c < 0 && (range.flags & kRangeLess)) || (c == 0 && (range.flags & kRangeEqual)) ||
        (c > 0 && (range.flags & kRangeGreater))) {
      take(record);
    }
    // Past the constant nothing more can be taken without the greater side.
    return !(c > 0 && (range.flags & kRangeGreater) == 0);
  };
  bool walked = startsAtTop(range) ? index::walkOrderKeys(*order.file, order, visit)
                                   : index::walkOrderKeysFrom(*order.file, order, constant, length, visit);
  return walked && !scope.failedHere();
}

}  // namespace qf::query
