// dbfOrderInfo: what the host asks about the controlling order and the list.
//
// The key number (code 4) counts from the scope's first key; the relative
// positions (codes 6 and 7) are those within the scope when there is one.
#include <algorithm>
#include <cstring>
#include <string>

#include "expr/compiled_program.h"
#include "expr/key_values.h"
#include "frame/prologue.h"
#include "index/order_list.h"
#include "index/order_navigation.h"
#include "index/order_position.h"
#include "index/scope_bound.h"
#include "table/records.h"
#include "values/value_conversions.h"

namespace qf {

namespace {

// The host passes these numbers, so a code must keep its value.
enum OrderInfoCode : std::uint16_t {
  kInfoNumber = 1,
  kInfoKeyText = 2,
  kInfoPath = 3,
  kInfoKeyNumber = 4,
  kInfoKind = 5,
  kInfoRelativePosition = 6,
  kInfoGoRelativePosition = 7,
  kInfoTagName = 8,
  kInfoNumberOfName = 9,
  kInfoFirstField = 10,
  kInfoForText = 11,
  kInfoLowScope = 12,
  kInfoHighScope = 13,
  kInfoCurrentKey = 14,
  kInfoCustom = 15,
  kInfoDescending = 16,
  kInfoOrderCount = 17,
};

// The order number argument in the host's block (its first word), reset
// once read; 0 names the controlling order.
OrderTag* argumentOrder(MethodCall& call) {
  VALUE* block = call.wa->resultValue;
  std::uint16_t number = 0;
  if (block != nullptr) {
    // Only the block's first two bytes are read and later zeroed; the rest of the value stays as
    // it was. Left in place, the number would be taken as the argument of the next call that looks
    // here.
    std::memcpy(&number, block, sizeof number);
    std::uint16_t zero = 0;
    std::memcpy(block, &zero, sizeof zero);
  }
  // Can be null, as the path and tag name codes check: with number 0 that happens when no order is
  // controlling.
  return number == 0 ? call.area->controllingOrder : index::orderNumbered(call.wa, number);
}

// No length is passed, so `out` must have room for the whole text and its terminating zero. With a
// null `out` nothing is copied, yet callers still return 1.
void putText(void* out, const char* text) {
  if (out != nullptr) std::strcpy(static_cast<char*>(out), text);
}

// The name of the first field the compiled key reads.
bool firstFieldName(const DbfArea& area, const std::uint8_t* block, char* out) {
  expr::ProgramHeader header;
  if (!expr::decodeHeader(block, expr::kProgramCapacity, header)) return false;
  // Walks the compiled items in stored order, stepping by each item's size, and stops at the first
  // field. A key that reads no field reaches the end item and gives false, as does a damaged item.
  for (std::size_t at = header.bodyOffset; at < expr::kProgramCapacity;) {
    expr::ProgramItem item = expr::decodeItem(block + at, expr::kProgramCapacity - at, expr::kEndOfProgram - 1);
    if (item.form == expr::ProgramItem::Form::damaged || item.form == expr::ProgramItem::Form::end) return false;
    if (item.form == expr::ProgramItem::Form::field) {
      // Field numbers count from 1 while the table counts from 0, hence the test for 0 before
      // subtracting.
      if (item.fieldNumber == 0 || item.fieldNumber > area.fieldCount) return false;
      const FieldEntry& field = area.fieldTable[item.fieldNumber - 1];
      // The length is bounded by the array, so a name that fills it without a terminating zero is
      // still read correctly; `out` needs one byte more than the name.
      std::size_t n = strnlen(field.name, sizeof field.name);
      std::memcpy(out, field.name, n);
      out[n] = '\0';
      return true;
    }
    at += item.size;
  }
  return false;
}

// The current key as text; its length, 0 when the order is not on the
// area's record.
std::uint16_t currentKeyText(MethodCall& call, OrderTag& order, char* out) {
  DbfArea& area = *call.area;
  // Record 0 is refused outright, so an order on no record never matches an area whose record
  // number is also 0.
  if (order.depth < 0 || order.currentRecord == 0 ||
      order.currentRecord != static_cast<std::uint32_t>(area.recordNumber) || out == nullptr) {
    return 0;
  }
  const std::uint8_t* key = order.currentKey;
  switch (order.keyType) {
    case expr::kKeyNumber:
      values::numberToText(expr::KeyToNumber(key), 24, 8, out);
      // Numbers are written at width 24 with 8 decimals, integers at width 8 with none; the value
      // returned is that fixed width.
      return 24;
    case expr::kKeyInteger:
      values::numberToText(expr::KeyToNumber(key), 8, 0, out);
      return 8;
    case expr::kKeyDate:
      values::dayNumberToDateText(expr::KeyToNumber(key), out);
      out[8] = '\0';
      return 8;
    default:
      // Character keys are copied at full key length, pad included, and no terminating zero is
      // added: the caller must go by the returned length.
      std::memcpy(out, key, order.keyLength);
      return order.keyLength;
  }
}

std::uint16_t orderInfo(MethodCall& call, std::uint16_t code, void* info) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  OrderTag* order = area.controllingOrder;
  // Codes 8, 9 and 17 can be answered without a controlling order. Every other code returns 0
  // here, which is why the cases below use `order` without testing it. That includes code 3, even
  // when the host's block names another order.
  if (order == nullptr && code != kInfoTagName && code != kInfoNumberOfName && code != kInfoOrderCount) return 0;
  switch (code) {
    case kInfoNumber:
      if (info != nullptr) std::memcpy(info, &area.controllingOrderNumber, sizeof(std::uint16_t));
      return 1;
    case kInfoKeyText:
      putText(info, order->keyText);
      return 1;
    case kInfoPath: {
      OrderTag* named = argumentOrder(call);
      if (named == nullptr) return 0;
      putText(info, named->file->fullPath);
      return 1;
    }
    case kInfoKeyNumber: {
      std::uint32_t number = order->cachedKeyNumber;
      // A cached 0 means not known, so the number is worked out once and kept until something
      // clears it, such as positioning the order on another record. An empty table answers 0
      // without a search.
      if (number == 0 && table::recordCount(call) > 0) {
        number = index::keyNumberOfRecord(call, *order);
        order->cachedKeyNumber = number;
      }
      if (info != nullptr) std::memcpy(info, &number, sizeof number);
      return 1;
    }
    case kInfoKind: {
      // 1 is a plain order, 2 unique, 3 with a FOR condition, 4 both unique and with FOR.
      std::uint16_t kind = order->forCondition != nullptr ? (order->unique ? 4 : 3) : (order->unique ? 2 : 1);
      if (info != nullptr) std::memcpy(info, &kind, sizeof kind);
      return 1;
    }
    case kInfoRelativePosition: {
      double position = 0.0;
      index::relativePositionOfRecord(call, *order, position);
      double top = 0.0;
      double bottom = 0.0;
      if (index::scopePositions(call, *order, top, bottom)) {
        // Rescales from the whole order to the scope: with top 0.2 and bottom 0.6, a position of
        // 0.3 becomes 0.1 / 0.4 = 0.25. The clamp holds a record outside the scope at its nearer
        // end, and a scope without width gives 0 instead of dividing by zero.
        position = bottom > top ? std::clamp((position - top) / (bottom - top), 0.0, 1.0) : 0.0;
      }
      if (info != nullptr) std::memcpy(info, &position, sizeof position);
      return 1;
    }
    case kInfoGoRelativePosition: {
      double position = 0.0;
      if (info != nullptr) std::memcpy(&position, info, sizeof position);
      double top = 0.0;
      double bottom = 0.0;
      // The inverse of code 6: with top 0.2 and bottom 0.6, 0.25 becomes 0.25 * 0.4 + 0.2 = 0.3.
      // Values at or beyond 0 and 1 are passed on unscaled.
      if (position > 0.0 && position < 1.0 && index::scopePositions(call, *order, top, bottom)) {
        position = position * (bottom - top) + top;
      }
      return index::goRelativeInOrder(call, *order, position);
    }
    case kInfoTagName: {
      OrderTag* named = argumentOrder(call);
      if (named == nullptr) return 0;
      putText(info, named->name);
      return 1;
    }
    case kInfoNumberOfName: {
      std::uint16_t number = area.controllingOrderNumber;
      // Here `info` is input, the name to look up, and the answer goes to the host's block. A null
      // name asks for the controlling order's number; an unknown name returns 1 with the block
      // untouched.
      if (info != nullptr && index::orderByName(wa, static_cast<const char*>(info), &number) == nullptr) return 1;
      if (wa->resultValue != nullptr) std::memcpy(wa->resultValue, &number, sizeof number);
      return 1;
    }
    case kInfoFirstField:
      return info != nullptr && firstFieldName(area, order->keyExpression, static_cast<char*>(info)) ? 1 : 0;
    case kInfoForText:
      // Without FOR text the host's buffer is left as it was.
      if (order->forText[0] == '\0') return 0;
      putText(info, order->forText);
      return 1;
    case kInfoLowScope:
    case kInfoHighScope: {
      // The texts as the caller gave them: a descending order keeps its two
      // bounds exchanged, the low one marking its top.
      const bool exchanged = order->descending != 0 && order->highBound != nullptr;
      // With the bounds exchanged, code 12 gives true != true, so it reads the high bound, and
      // code 13 reads the low one. A descending order with no high bound is read straight: code 12
      // gives its low bound.
      const ScopeBound* bound = (code == kInfoLowScope) != exchanged ? order->lowBound : order->highBound;
      if (bound == nullptr || bound->text == nullptr) return 0;
      putText(info, bound->text);
      return 1;
    }
    case kInfoCurrentKey:
      return currentKeyText(call, *order, static_cast<char*>(info));
    case kInfoCustom:
      // Returns the flag's own bit, not 1, so callers should test for nonzero.
      return (order->flags & kOrderCustom) != 0 ? kOrderCustom : 0;
    case kInfoDescending:
      return order->descending != 0 ? 1 : 0;
    case kInfoOrderCount:
      return index::openOrderCount(wa);
    default:
      // An unknown code returns 1 and writes nothing, but only with a controlling order; without
      // one it has already returned 0.
      return 1;
  }
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfOrderInfo(WORKAREA* wa, std::uint16_t code, void* info) {
  return runMethod(Slot::dbfOrderInfo, wa, [&](MethodCall& call) { return orderInfo(call, code, info); },
                   Success::nonZero);
}

}  // extern "C"
}  // namespace qf
