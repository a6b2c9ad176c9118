/*
 * Releases both bounds of an order's scope, each one's key and text before the record that points
 * to them, then nulls the order's pointers so none dangles.
 */
#include "index/scope_bound.h"

#include "frame/host_memory.h"
#include "index/order_records.h"

namespace qf::index {

namespace {

void releaseBound(ScopeBound* bound) {
  if (bound == nullptr) return;
  hostRelease(bound->key);
  hostRelease(bound->text);
  hostRelease(bound);
}

}  // namespace

void releaseScope(OrderTag& order) {
  releaseBound(order.lowBound);
  releaseBound(order.highBound);
  hostRelease(order.scopeExpression);
  order.lowBound = nullptr;
  order.highBound = nullptr;
  order.scopeExpression = nullptr;
}

}  // namespace qf::index
