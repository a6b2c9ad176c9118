#include "index/order_hooks.h"

#include "frame/hook_registrar.h"
#include "table/order_hook_table.h"

namespace qf::index {

int releaseIndexLocks(MethodCall&) { return 0; }
void rereadIndexHeaders(MethodCall&) {}
bool closeAllOrders(MethodCall&) { return true; }
void resetOrderCaches(MethodCall&) {}
void positionOrderOnRecord(MethodCall&) {}
void discardScopeCaches(MethodCall&) {}
bool updateKeys(MethodCall&) { return true; }
bool insertKeysOfNewRecord(MethodCall&) { return true; }

namespace {

const HookRegistrar registrar([] {
  table::orderHooks = table::OrderHooks{
      .releaseIndexLocks = releaseIndexLocks,
      .rereadIndexHeaders = rereadIndexHeaders,
      .closeAllOrders = closeAllOrders,
      .resetOrderCaches = resetOrderCaches,
      .positionOrderOnRecord = positionOrderOnRecord,
      .discardScopeCaches = discardScopeCaches,
      .updateKeys = updateKeys,
      .insertKeysOfNewRecord = insertKeysOfNewRecord,
  };
});

}  // namespace

}  // namespace qf::index
