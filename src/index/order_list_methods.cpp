// The order-list methods: add an index file, select, delete and clear.
#include <cstring>

#include "frame/prologue.h"
#include "index/index_pages.h"
#include "index/order_list.h"

namespace qf {

namespace {

// A missing info or bag item gives null, which addOrderBag takes as a request for the structural
// index.
const char* bagNameOf(const DBORDERINFO* info) {
  if (info == nullptr || info->bag == nullptr) return nullptr;
  return static_cast<const char*>(info->bag->payload.pointer);
}

// A missing info or bag item gives 0, which selectOrder takes as no controlling order. So a focus
// call without a number switches the order off and still returns the former number.
std::uint16_t requestedNumber(const DBORDERINFO* info) {
  if (info == nullptr || info->bag == nullptr) return 0;
  std::uint16_t number = 0;
  std::memcpy(&number, info->bag->payload.bytes, sizeof number);
  return number;
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfOrderListAdd(WORKAREA* wa, DBORDERINFO* info) {
  return runMethod(Slot::dbfOrderListAdd, wa, [&](MethodCall& call) {
    return index::addOrderBag(call, bagNameOf(info), info != nullptr ? info->result : nullptr);
  });
}

std::uint16_t QF_CALL dbfOrderListFocus(WORKAREA* wa, DBORDERINFO* info) {
  return runMethod(Slot::dbfOrderListFocus, wa, [&](MethodCall& call) -> std::uint16_t {
    return index::selectOrder(call, requestedNumber(info), info != nullptr ? info->result : nullptr) ? 1 : 0;
  });
}

// Ignores the info argument and works on the controlling order alone. Without one, or when it
// belongs to a compound file, it returns 0 and reports nothing itself.
std::uint16_t QF_CALL dbfOrderListDelete(WORKAREA* wa, DBORDERINFO*) {
  return runMethod(Slot::dbfOrderListDelete, wa, [&](MethodCall& call) -> std::uint16_t {
    DbfArea& area = *call.area;
    OrderTag* order = area.controllingOrder;
    if (index::openOrderCount(wa) == 0 || order == nullptr) return 0;
    index::resetOrderCaches(call);
    // A compound file's orders go only with the whole list.
    if (order->file->compound) return 0;
    // Must come before the close, which frees the order and, for a single-order file, the file
    // record as well.
    index::unlockIndex(call, order, false);
    return index::closeOrder(call, area.controllingOrderNumber) ? 1 : 0;
  });
}

std::uint16_t QF_CALL dbfOrderListClear(WORKAREA* wa) {
  return runMethod(Slot::dbfOrderListClear, wa,
                   [&](MethodCall& call) -> std::uint16_t { return index::clearOrderList(call) ? 1 : 0; });
}

}  // extern "C"
}  // namespace qf
