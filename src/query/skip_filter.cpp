// Skipping over visible records only. In natural order under a query
// bitmap a step goes straight to the next record whose bit is set: every
// record between is invisible whatever else holds.
#include "index/index_pages.h"
#include "query/query_bitmap.h"
#include "query/visibility.h"
#include "table/cursor.h"
#include "table/records.h"

namespace qf {

namespace {

// One raw step by `direction`; false when it failed.
bool step(MethodCall& call, int direction) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  if (area.controllingOrder == nullptr && area.activeBitmap != nullptr && area.eofFlag == 0) {
    std::int32_t records = table::recordCount(call);
    std::int32_t next =
        query::nextSetBit(area.activeBitmap, area.bitmapBytes, records, area.recordNumber + direction, direction);
    if (next != 0) return dbfGo(wa, static_cast<std::uint32_t>(next)) != 0;
    // No candidate that way: the skip off the end the host would see.
    if (dbfGo(wa, static_cast<std::uint32_t>(direction > 0 ? records : 1)) == 0) return false;
  }
  return dbfSkip(wa, direction) != 0;
}

// The phantom record after the last: where a skip from the end that finds
// nothing visible stays.
void onPhantom(MethodCall& call) {
  DbfArea& area = *call.area;
  table::placeOnPhantom(area, table::recordCount(call), area.bofFlag != 0, true);
}

std::uint16_t skipVisible(MethodCall& call, std::int32_t count) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  const int direction = count >= 0 ? 1 : -1;
  std::int64_t rounds = count >= 0 ? static_cast<std::int64_t>(count) : -static_cast<std::int64_t>(count);
  std::int32_t lastGood = area.recordNumber;
  const bool fromEnd = area.eofFlag != 0;
  // Back to the last visible record, on BOF when the skip went backward.
  auto backToLastGood = [&](bool setBof) {
    dbfGo(wa, static_cast<std::uint32_t>(lastGood));
    if (setBof) area.bofFlag = 1;
    return std::uint16_t{1};
  };
  for (; rounds > 0; --rounds) {
    if (!step(call, direction)) return 0;
    if (area.eofFlag) return 1;
    if (area.bofFlag) {
      if (query::recordVisible(call)) return 1;
      if (fromEnd) {
        onPhantom(call);
        return 1;
      }
      return backToLastGood(true);
    }
    while (!query::recordVisible(call)) {
      if (!step(call, direction)) return 0;
      if (area.eofFlag) return 1;
      if (area.bofFlag) {
        if (fromEnd) {
          onPhantom(call);
          return 1;
        }
        return backToLastGood(direction < 0);
      }
    }
    lastGood = area.recordNumber;
  }
  return 1;
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfSkipFilter(WORKAREA* wa, std::int32_t count) {
  return runMethod(Slot::dbfSkipFilter, wa, [&](MethodCall& call) { return skipVisible(call, count); });
}

}  // extern "C"

}  // namespace qf
