// The keys of one order that satisfy a comparison with a constant, as a
// record bitmap, and an estimate of how many there are. The comparison is
// on the first `length` bytes of each key, by the order's collation; the
// order is read in stored (ascending) order whatever its direction.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::query {

enum RangeFlags : std::uint8_t {
  kRangeLess = 1,
  kRangeEqual = 2,
  kRangeGreater = 4,
  kRangeContains = 8,  // the constant occurs in the key's bytes
};

struct KeyRange {
  std::uint8_t flags = 0;
  std::vector<std::uint8_t> constant;  // in the order's stored key form
  std::uint16_t length = 0;            // bytes of each key compared
  // A match on the order's FOR condition instead of its key: the records
  // with a key (or, with `forValue` false, those without).
  bool forCondition = false;
  bool forValue = true;
  bool empty = false;                  // nothing can match (== of texts of other lengths)
};

// The fraction (0 to 1) of the order's keys the range takes, from the
// relative positions of its ends in the tree; 1 when it cannot tell.
double estimateRange(MethodCall& call, OrderTag& order, const KeyRange& range);

// Sets the bit of every record whose key lies in the range in `bitmap`
// (`bytes` long, zero-filled); false after a report (the index could not
// be read). `keysRead` receives the keys visited. A range `estimate`d to
// take most keys of an order that holds one key of every record is found
// as the complement of the keys outside it, which are fewer.
bool scanRange(MethodCall& call, OrderTag& order, const KeyRange& range, double estimate, std::uint8_t* bitmap,
               std::int32_t bytes, std::int32_t records, std::int64_t& keysRead);

}  // namespace qf::query
