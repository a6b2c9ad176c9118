// What the expression functions ask of an area's orders: ORDER, ORDKEY and
// INDEXKEY, QKEYVAL, and the controlling order's key for CurrentRecordKey.
// One call point each; they answer through the order list's hooks
// (expr/order_query_hook_table.h), "no order" without it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "expr/order_key.h"
#include "frame/records.h"

namespace qf::expr {

// Position of the controlling order in the area's order list (order
// information query 1); 0 when there is none.
std::uint16_t controllingOrderPosition(WORKAREA* wa);

// Key expression text of the controlling order (query 2) into `out`
// (at most size - 1 characters and a NUL); returns its length, 0 when there
// is no controlling order.
std::size_t controllingOrderKeyText(WORKAREA* wa, char* out, std::size_t size);

// Key description of the controlling order; null when there is none.
const OrderKeyDescription* controllingOrderKey(WORKAREA* wa);

struct NamedOrderKey {
  std::uint16_t keyType = 0;
  std::uint16_t keyLength = 0;
  std::uint8_t bytes[kMaxKeyLength] = {};
};

// QKEYVAL: the current key of the order whose tag name is `name` (ignoring
// case) for the area's current record. The order is made the controlling
// order for the moment and recorded in the task's context for the query
// optimiser; unless the task's no-reposition flag is set it is positioned
// on the current record first, with the work buffer saved and restored
// around that (WorkBufferSnapshot); the previous controlling order is put
// back. False when the area has no orders or none of that name.
bool namedOrderCurrentKey(TaskContext& task, WORKAREA* wa, const char* name, NamedOrderKey& key);

}  // namespace qf::expr
