// Where table storage meets the orders: the calls the record routines make so
// every open order follows the records. The index layer registers its
// routines (index/order_hooks.cpp); the defaults are those of an area with
// no orders, where each call has nothing to do.
#pragma once

#include "frame/prologue.h"

namespace qf::table {

struct OrderHooks {
  // Releases the index locks the area holds; negative on failure.
  int (*releaseIndexLocks)(MethodCall& call) = [](MethodCall&) { return 0; };
  // Every open order re-reads its index header (after a file lock).
  void (*rereadIndexHeaders)(MethodCall& call) = [](MethodCall&) {};
  // Closes every order of the area; the result of the order list clear.
  bool (*closeAllOrders)(MethodCall& call) = [](MethodCall&) { return true; };
  // Discards the cached position of the controlling order.
  void (*resetOrderCaches)(MethodCall& call) = [](MethodCall&) {};
  // Positions the controlling order on the current record's key.
  void (*positionOrderOnRecord)(MethodCall& call) = [](MethodCall&) {};
  // Discards every order's cached scope and skip state.
  void (*discardScopeCaches)(MethodCall& call) = [](MethodCall&) {};
  // Takes every index lock a record write needs, before the record changes;
  // false after a report, with nothing held.
  bool (*holdIndexesForWrite)(MethodCall& call) = [](MethodCall&) { return true; };
  // Lets go of them when the write failed before its keys moved.
  void (*releaseIndexesHeldForWrite)(MethodCall& call) = [](MethodCall&) {};
  // Updates every order's key from the old record (compareRecord) to the new one.
  bool (*updateKeys)(MethodCall& call) = [](MethodCall&) { return true; };
  // Inserts the new record's key into every order (append keeping values).
  bool (*insertKeysOfNewRecord)(MethodCall& call) = [](MethodCall&) { return true; };
  // Writes every changed index page the orders still hold; false after a report.
  bool (*flushOrders)(MethodCall& call) = [](MethodCall&) { return true; };
};

inline constinit OrderHooks orderHooks{};

}  // namespace qf::table
