#include "index/order_hooks.h"

namespace qf::index {

int releaseIndexLocks(MethodCall&) { return 0; }
void rereadIndexHeaders(MethodCall&) {}
bool closeAllOrders(MethodCall&) { return true; }
void resetOrderCaches(MethodCall&) {}
void positionOrderOnRecord(MethodCall&) {}
void discardScopeCaches(MethodCall&) {}
bool updateKeys(MethodCall&) { return true; }
bool insertKeysOfNewRecord(MethodCall&) { return true; }
void updateQueryBits(MethodCall&) {}

}  // namespace qf::index
