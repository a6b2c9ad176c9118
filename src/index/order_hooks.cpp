#include "index/order_hooks.h"

#include "frame/hook_registrar.h"
#include "index/index_pages.h"
#include "index/key_maintenance.h"
#include "index/order_list.h"
#include "index/order_position.h"
#include "table/order_hook_table.h"

namespace qf::index {

int releaseIndexLocks(MethodCall& call) {
  releaseIndexesHeldForWrite(call);
  unlockIndex(call, nullptr, false);
  return 0;
}
void rereadIndexHeaders(MethodCall&) {}
bool closeAllOrders(MethodCall& call) { return clearOrderList(call); }
void positionOrderOnRecord(MethodCall& call) {
  if (call.area == nullptr || call.area->controllingOrder == nullptr) return;
  OrderTag& order = *call.area->controllingOrder;
  // Already there (the record the order stood on): nothing to search.
  if (orderOnRecord(call, order)) return;
  // The key number cached for the record the area left does not hold here.
  order.cachedKeyNumber = 0;
  syncOrderToRecord(call, order);
}
void discardScopeCaches(MethodCall& call) {
  // The record about to change may be a scope's first or last, or move
  // out of the counted place.
  resetOrderCaches(call);
  for (std::uint16_t n = 1; n <= call.wa->orderCount; ++n) {
    if (call.wa->orders[n] != nullptr) call.wa->orders[n]->cachedKeyNumber = 0;
  }
}

namespace {

const HookRegistrar registrar([] {
  table::orderHooks = table::OrderHooks{
      .releaseIndexLocks = releaseIndexLocks,
      .rereadIndexHeaders = rereadIndexHeaders,
      .closeAllOrders = closeAllOrders,
      .resetOrderCaches = resetOrderCaches,
      .positionOrderOnRecord = positionOrderOnRecord,
      .discardScopeCaches = discardScopeCaches,
      .holdIndexesForWrite = holdIndexesForWrite,
      .releaseIndexesHeldForWrite = releaseIndexesHeldForWrite,
      .updateKeys = updateKeys,
      .insertKeysOfNewRecord = insertKeysOfNewRecord,
      .flushOrders = writeChangedPages,
  };
});

}  // namespace

}  // namespace qf::index
