/*
 * Answers the expression code's questions about an area's orders: the controlling order's number,
 * key text and key description, and the current record's key in an order given by name. The first
 * three read the controlling order and change nothing in the area. The last makes the named order
 * controlling while it evaluates the key, then puts the former one back. The functions are reached
 * through expr::orderQueryHooks, which the registrar at the end fills.
 */
#include "index/order_query_answers.h"

#include <cstring>
#include <vector>

#include "expr/order_query_hook_table.h"
#include "expr/work_buffer_snapshot.h"
#include "frame/hook_registrar.h"
#include "index/order_list.h"
#include "index/order_position.h"

namespace qf::index {

namespace {

OrderTag* controlling(WORKAREA* wa) {
  return wa != nullptr && wa->dbfArea != nullptr ? wa->dbfArea->controllingOrder : nullptr;
}

}  // namespace

std::uint16_t controllingOrderPosition(WORKAREA* wa) {
  return controlling(wa) != nullptr ? wa->dbfArea->controllingOrderNumber : 0;
}

std::size_t controllingOrderKeyText(WORKAREA* wa, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return 0;
  out[0] = '\0';
  OrderTag* order = controlling(wa);
  if (order == nullptr) return 0;
  // The length is bounded by the field, so a text that fills it without a terminator is not read
  // past. The result is the length copied: 15 characters into a buffer of 10 give 9.
  std::size_t n = strnlen(order->keyText, sizeof order->keyText);
  if (n >= size) n = size - 1;
  std::memcpy(out, order->keyText, n);
  out[n] = '\0';
  return n;
}

namespace {
// The description handed out lives until the next question: the host calls
// one task at a time.
expr::OrderKeyDescription gDescription;
}  // namespace

const expr::OrderKeyDescription* controllingOrderKey(WORKAREA* wa) {
  OrderTag* order = controlling(wa);
  if (order == nullptr) return nullptr;
  // Each call overwrites the same object, so a caller comparing two orders must copy the first
  // description.
  gDescription = keyDescriptionOf(*order);
  return &gDescription;
}

bool namedOrderCurrentKey(TaskContext& task, WORKAREA* wa, const char* name, expr::NamedOrderKey& key) {
  if (wa == nullptr || wa->dbfArea == nullptr || name == nullptr) return false;
  std::uint16_t number = 0;
  OrderTag* order = orderByName(wa, name, &number);
  if (order == nullptr) return false;
  DbfArea& area = *wa->dbfArea;
  OrderTag* previous = area.controllingOrder;
  std::uint16_t previousNumber = area.controllingOrderNumber;
  // Number and order are swapped as a pair, and both go back before the result is tested, so a
  // failure leaves the area's controlling order as it was.
  area.controllingOrder = order;
  area.controllingOrderNumber = number;
  task.qkeyvalOrder = order;
  MethodCall call{wa, &area, &task};
  std::vector<std::uint8_t> bytes;
  bool found = false;
  {
    // The inner block ends the snapshot's life before the former controlling order returns.
    expr::WorkBufferSnapshot snapshot(task);
    if (snapshot.taken()) {
      // The result is not needed: the key comes from the record and not from the entry found, and
      // currentRecordKeyOf makes its own test of the FOR condition.
      if (!task.qkeyvalNoReposition) syncOrderToRecord(call, *order);
      found = currentRecordKeyOf(call, *order, bytes);
    }
  }
  area.controllingOrder = previous;
  area.controllingOrderNumber = previousNumber;
  if (!found) return false;
  key.keyType = order->keyType;
  key.keyLength = order->keyLength;
  std::memcpy(key.bytes, bytes.data(), bytes.size() < sizeof key.bytes ? bytes.size() : sizeof key.bytes);
  return true;
}

namespace {

const HookRegistrar registrar([] {
  expr::orderQueryHooks = expr::OrderQueryHooks{
      .controllingOrderPosition = controllingOrderPosition,
      .controllingOrderKeyText = controllingOrderKeyText,
      .controllingOrderKey = controllingOrderKey,
      .namedOrderCurrentKey = namedOrderCurrentKey,
  };
});

}  // namespace

}  // namespace qf::index
