#include "index/order_hooks.h"

#include "frame/hook_registrar.h"
#include "index/index_pages.h"
#include "index/order_list.h"
#include "index/order_position.h"
#include "table/order_hook_table.h"

namespace qf::index {

int releaseIndexLocks(MethodCall& call) {
  unlockIndex(call, nullptr, false);
  return 0;
}
void rereadIndexHeaders(MethodCall&) {}
bool closeAllOrders(MethodCall& call) { return clearOrderList(call); }
void positionOrderOnRecord(MethodCall& call) {
  if (call.area != nullptr && call.area->controllingOrder != nullptr) {
    // The key number cached for the record the area left does not hold here.
    call.area->controllingOrder->cachedKeyNumber = 0;
    syncOrderToRecord(call, *call.area->controllingOrder);
  }
}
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
