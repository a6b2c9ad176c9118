// Adding and removing single keys in an order's B+-tree, keeping every page
// as other readers of the format expect it: leaf entries re-packed when the
// record-number field must widen, full leaves and interior pages split (or
// shifted into their right sibling) and the root split as they fill,
// parents' entries following their children's last keys, emptied pages
// given to the free chain. Both leave the order unpositioned. A tree as tall
// as the position stack takes no key that would need another level (4750,
// nothing written). Page reads and writes go through the order's cache; a
// failure is reported (2102, 2500, 800) and the edit stops, the pages
// changed so far staying dirty in the cache.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

enum class InsertResult { Inserted, Duplicate, Failed };

// Adds (key, record). With `search` the place is found first (a unique order
// drops a key it already holds: Duplicate); without it the caller has put
// the order on the insertion point with descendToKey(kSearchInsertion).
InsertResult insertKey(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint32_t record,
                       bool search);

// Removes the key the order is positioned on (by findKeyRecord); false after
// a report.
bool deleteKey(MethodCall& call, OrderTag& order);

}  // namespace qf::index
