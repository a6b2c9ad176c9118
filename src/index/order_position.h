// Where the current record stands in an order: the order positioned on the
// record's key, the key's number in the order and its relative position,
// and going to a relative position. Stepping from key to key is the
// navigation code's; these answer from one descent or one leaf walk.
#pragma once

#include <cstdint>
#include <vector>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

// The current record's key in the order, padded to the key length; false
// when the area is on no record or the key cannot be evaluated.
bool currentRecordKeyOf(MethodCall& call, OrderTag& order, std::vector<std::uint8_t>& key);

// Positions the order on the current record's key by descending the tree;
// false when the record has no key in it (the order is then unpositioned).
bool syncOrderToRecord(MethodCall& call, OrderTag& order);

// The number of the current record's key counted in the order's direction
// from its first key, 0 when the record has none.
std::uint32_t keyNumberOfRecord(MethodCall& call, OrderTag& order);

// The current key's relative position, 0 to 1, in the order's direction;
// false when the record has no key in the order.
bool relativePositionOfRecord(MethodCall& call, OrderTag& order, double& position);

// Goes to the record of the key at relative position `position`; false when
// the order is empty or cannot be read.
bool goRelativePosition(MethodCall& call, OrderTag& order, double position);

}  // namespace qf::index
