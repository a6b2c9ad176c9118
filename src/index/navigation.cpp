// Go top, go bottom, skip and seek. In natural order the area moves by
// record number; with a controlling order it moves from key to key.
#include "frame/errors.h"
#include "frame/prologue.h"
#include "index/order_navigation.h"
#include "index/visibility_hook_table.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "table/query_bits.h"
#include "table/records.h"

namespace qf {

namespace {

// The end state: on the phantom record; BOF too when nothing is visible.
void endState(MethodCall& call, bool nothingFound) {
  table::goEnd(call, nothingFound);
  call.task->goTopBottomGuard = 0;
}

// Moves `n` records in record-number order without reading the record.
std::uint16_t skipNatural(MethodCall& call, std::int32_t n) {
  DbfArea& area = *call.area;
  std::int32_t shared = area.shared;
  area.shared = 0;  // the cached count serves the whole skip
  std::int32_t count = table::recordCount(call);
  area.shared = shared;
  if (count == 0) {
    table::placeOnPhantom(area, 0, n <= 0, n >= 0);
    return 1;
  }
  std::int64_t target = static_cast<std::int64_t>(area.eofFlag ? count + 1 : area.recordNumber) + n;
  if (area.activeBitmap != nullptr && n != 0) {
    // Under a query only the records it keeps are counted.
    const int direction = n > 0 ? 1 : -1;
    std::int32_t at = area.eofFlag ? count + 1 : area.recordNumber;
    for (std::int64_t remaining = n > 0 ? n : -static_cast<std::int64_t>(n); remaining > 0 && at != 0; --remaining) {
      at = table::nextSetBit(area.activeBitmap, area.bitmapBytes, count, at + direction, direction);
    }
    target = at != 0 ? at : direction > 0 ? static_cast<std::int64_t>(count) + 1 : 0;
  }
  if (target < 1) {
    table::placeBeforeFirst(area);
    return 1;
  }
  if (target > count) {
    table::setCachedRecordCount(area, -1);
    count = table::recordCount(call);
    if (target > count) {
      table::goEnd(call);
      return 1;
    }
  }
  table::placeOnRecord(area, static_cast<std::int32_t>(target));
  return 1;
}

// Steps by one record until a visible one; false at either end.
bool stepToVisible(MethodCall& call, std::int32_t direction) {
  DbfArea& area = *call.area;
  for (;;) {
    if (area.recordLoaded == 0 && table::readRecord(call, area.recordNumber) <= 0) return false;
    if (index::visibilityHooks.recordVisible(call)) return true;
    skipNatural(call, direction);
    if (area.eofFlag || area.bofFlag) return false;
  }
}

std::uint16_t goEdge(MethodCall& call, bool top) {
  if (call.task->goTopBottomGuard) {
    // A go top or bottom from inside another cannot be positioned.
    endState(call, true);
    reportCode(top ? kOrderTop : kOrderBottom);
    return 0;
  }
  std::int32_t count = table::recordCount(call);
  if (count == 0) {
    endState(call, true);
    return 1;
  }
  call.task->goTopBottomGuard = 1;
  int result = table::goRecord(call, top ? 1 : count);
  if (result > 0 && index::visibilityHooks.visibilityTestsActive(call) && !stepToVisible(call, top ? 1 : -1)) {
    endState(call, true);
    return 1;
  }
  call.task->goTopBottomGuard = 0;
  return static_cast<std::uint16_t>(result > 0 ? 1 : 0);
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfGoTop(WORKAREA* wa) {
  return runMethod(Slot::dbfGoTop, wa, [&](MethodCall& call) {
    OrderTag* order = call.area->controllingOrder;
    return order != nullptr ? index::goTopInOrder(call, *order) : goEdge(call, true);
  });
}

std::uint16_t QF_CALL dbfGoBottom(WORKAREA* wa) {
  return runMethod(Slot::dbfGoBottom, wa, [&](MethodCall& call) {
    OrderTag* order = call.area->controllingOrder;
    return order != nullptr ? index::goBottomInOrder(call, *order) : goEdge(call, false);
  });
}

std::uint16_t QF_CALL dbfSkip(WORKAREA* wa, std::int32_t count) {
  return runMethod(Slot::dbfSkip, wa, [&](MethodCall& call) {
    OrderTag* order = call.area->controllingOrder;
    return order != nullptr ? index::skipInOrder(call, *order, count) : skipNatural(call, count);
  });
}

std::uint16_t QF_CALL dbfSeek(WORKAREA* wa, std::int32_t softSeek, VALUE* key) {
  return runMethod(Slot::dbfSeek, wa, [&](MethodCall& call) -> std::uint16_t {
    OrderTag* order = call.area->controllingOrder;
    if (order == nullptr || key == nullptr) {
      reportCode(kOrderAreaInvalid);
      return 0;
    }
    return index::seekInOrder(call, *order, softSeek != 0, key);
  });
}

}  // extern "C"
}  // namespace qf
