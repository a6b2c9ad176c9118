#include "index/order_hooks.h"

#include "frame/hook_registrar.h"
#include "index/index_pages.h"
#include "table/order_hook_table.h"

namespace qf::index {

int releaseIndexLocks(MethodCall& call) {
  unlockIndex(call, nullptr, false);
  return 0;
}
void rereadIndexHeaders(MethodCall&) {}
bool closeAllOrders(MethodCall&) { return true; }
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
