// Where table storage meets the orders and the query bitmaps: the calls the
// record routines make so every open order and bitmap follows the records.
// Until orders are built an area has none, and each call has nothing to do.
#pragma once

#include <cstdint>

#include "frame/prologue.h"

namespace qf::index {

// Releases the index locks the area holds; negative on failure.
int releaseIndexLocks(MethodCall& call);
// Every open order re-reads its index header (after a file lock).
void rereadIndexHeaders(MethodCall& call);
// Closes every order of the area; the result of the order list clear.
bool closeAllOrders(MethodCall& call);
// Discards the cached position of the controlling order.
void resetOrderCaches(MethodCall& call);
// Positions the controlling order on the current record's key.
void positionOrderOnRecord(MethodCall& call);
// Discards every order's cached scope and skip state.
void discardScopeCaches(MethodCall& call);
// Updates every order's key from the old record (compareRecord) to the new one.
bool updateKeys(MethodCall& call);
// Inserts the new record's key into every order (append keeping values).
bool insertKeysOfNewRecord(MethodCall& call);
// Re-evaluates the query expression on the record and sets its bits.
void updateQueryBits(MethodCall& call);

}  // namespace qf::index
