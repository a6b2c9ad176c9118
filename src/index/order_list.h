// A work area's order list: every order of every index file opened for it,
// numbered by their element in the area's order array (from 1), and the
// controlling order among them.
//
// The array keeps its elements where they are: closing a single-order file
// leaves its element empty (null) and the numbers of the orders behind it
// unchanged; the count is the highest element in use, so loops over 1 to
// count skip the empty ones, and new orders always go behind the count.
// Opening a compound file renumbers nothing but its own orders.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "index/order_records.h"

namespace qf::index {

// Opens an index file for the area (null or empty name: the structural
// index) and its orders; the result's 16-bit payload receives the number of
// a single-order file's order. 1, or 0 after a report. A structural index
// asked for without a name (the attach as the table opens) that cannot be
// opened as an index gives 1 after a notice 800 naming the file and what is
// wrong with it, and the area takes no writes until CHECK REPAIR (or a
// structural index that opens) mends it. A structural index that opens
// ends a refusal of writes made for a missing or damaged one.
std::uint16_t addOrderBag(MethodCall& call, const char* name, VALUE* result);

// Reads the order whose header lies at `header` into `order` (zeroed by
// the caller) with its expressions, key buffers and name. False after a
// report: 2102 or 800 for the bytes, the compiler's reason for the texts.
bool openOrderRecord(MethodCall& call, IndexFile& file, OrderTag& order, std::uint32_t header, const char* name);
// Frees what openOrderRecord gave the order (not the order itself).
void releaseOrderRecord(OrderTag& order);

// Puts the order behind the area's last element and numbers it; false when
// no memory.
bool appendOrder(WORKAREA* wa, OrderTag* order);

// Makes order `number` controlling (0: none); the result receives the
// previous controlling order's number. False after reporting 5700.
bool selectOrder(MethodCall& call, std::uint16_t number, VALUE* result);

// Closes order `number` (its file with its last order); false when there is
// no such order, or after reporting 4300.
bool closeOrder(MethodCall& call, std::uint16_t number);
// Closes every order and frees the array; false when a close failed.
bool clearOrderList(MethodCall& call);

// The open index file of the area with this full path, or null.
IndexFile* findIndexFile(WORKAREA* wa, const char* fullPath);
// The number of open orders (elements in use).
std::uint16_t openOrderCount(const WORKAREA* wa);
// The order numbered `number`, or null.
OrderTag* orderNumbered(const WORKAREA* wa, std::uint16_t number);

// The first order whose tag name is `name` ignoring case (its number in
// `number`), or null.
// With `file`, only that index file's orders count: two files may hold tags
// of one name.
OrderTag* orderByName(const WORKAREA* wa, const char* name, std::uint16_t* number = nullptr,
                      const IndexFile* file = nullptr);

// Writes a 16-bit order number into a result value's payload (no value: nothing).
void setOrderResult(VALUE* result, std::uint16_t number);

}  // namespace qf::index
