// Counting the records a user sees: from the query bitmap alone when it is
// the whole answer, from the order's key count when nothing hides a record,
// and otherwise by testing each candidate record.
#include <vector>

#include "frame/driver_state.h"
#include "frame/host_memory.h"
#include "index/order_position.h"
#include "index/order_records.h"
#include "index/order_tree.h"
#include "index/sorted_query_list.h"
#include "query/query_bitmap.h"
#include "query/visibility.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "table/records.h"

namespace qf {

namespace {

constexpr std::uint8_t kOrderOptionKeyCounted = 0x04;
constexpr std::int32_t kHostModeKeyCounted = 3;

// Where the count leaves the area: back on the record it started from, or
// at the end when it started there or found nothing.
void restorePosition(MethodCall& call, std::int32_t record, bool wasAtEnd, std::int32_t count) {
  std::int32_t records = table::recordCount(call);
  if (!wasAtEnd && record >= 1 && record <= records && count != 0) {
    dbfGo(call.wa, static_cast<std::uint32_t>(record));
  } else {
    table::placeOnPhantom(*call.area, records, false, true);
    call.area->recordNumber = wasAtEnd || record < 1 ? records + 1 : record;
  }
}

constexpr std::int32_t kMostListedRecords = 128;
constexpr std::int32_t kListSpareNodes = 8;

// The list of the query's few records in the order's key order, for
// navigation to follow; none when memory or a key is missing.
void buildSortedQueryList(MethodCall& call, OrderTag& order, std::int32_t kept, std::int32_t records) {
  DbfArea& area = *call.area;
  auto* nodes = hostNew<SortedQueryList>(static_cast<std::size_t>(kept + kListSpareNodes));
  if (nodes == nullptr) return;
  std::vector<std::vector<std::uint8_t>> keys(static_cast<std::size_t>(kept));
  const std::int32_t start = area.recordNumber;
  const bool wasAtEnd = area.eofFlag != 0;
  std::int16_t head = kNoQueryNode;
  std::int16_t used = 0;
  bool complete = true;
  for (std::int32_t record = query::nextSetBit(area.activeBitmap, area.bitmapBytes, records, 1, 1);
       record != 0 && used < kept; record = query::nextSetBit(area.activeBitmap, area.bitmapBytes, records, record + 1, 1)) {
    table::placeOnRecord(area, record);
    std::vector<std::uint8_t>& key = keys[static_cast<std::size_t>(used)];
    if (table::readRecord(call, record) <= 0 || !index::currentRecordKeyOf(call, order, key)) {
      complete = false;
      break;
    }
    SortedQueryList& node = nodes[used];
    node = SortedQueryList{record, kNoQueryNode, kNoQueryNode, key.data(), {}};
    // After every node whose key is not greater: equal keys stay in record order.
    std::int16_t before = kNoQueryNode;
    std::int16_t at = head;
    while (at != kNoQueryNode && index::compareOrderKeys(order, key.data(), nodes[at].key) >= 0) {
      before = at;
      at = nodes[at].next;
    }
    node.previous = before;
    node.next = at;
    if (before == kNoQueryNode) head = used;
    else nodes[before].next = used;
    if (at != kNoQueryNode) nodes[at].previous = used;
    ++used;
  }
  for (std::int16_t i = 0; i < used; ++i) nodes[i].key = nullptr;
  // Back where the count began (going to a record resets the order's
  // caches, so the list is hung on the order only afterwards).
  if (wasAtEnd) {
    table::placeOnPhantom(area, records, false, true);
    area.recordNumber = start;
  } else {
    dbfGo(call.wa, static_cast<std::uint32_t>(start));
  }
  if (complete && used == kept) {
    order.sortedQuery = nodes;
    order.sortedQueryHead = head;
  } else {
    hostRelease(nodes);
  }
}

// Each candidate record tested in record-number order: the records the
// bitmap holds, or all. The visible set does not depend on the order the
// records are met in, as long as the order holds every record.
std::int32_t countByRecords(MethodCall& call, std::int32_t records) {
  DbfArea& area = *call.area;
  ReportScope scope;
  std::int32_t count = 0;
  const bool bitmap = area.activeBitmap != nullptr;
  for (std::int32_t record = bitmap ? query::nextSetBit(area.activeBitmap, area.bitmapBytes, records, 1, 1) : 1;
       record >= 1 && record <= records;
       record = bitmap ? query::nextSetBit(area.activeBitmap, area.bitmapBytes, records, record + 1, 1) : record + 1) {
    table::placeOnRecord(area, record);
    if (query::recordVisible(call)) ++count;
    if (scope.failedHere()) break;
  }
  return count;
}

// The visible records met moving through the controlling order, which may
// hold only some records (a FOR condition, a unique order).
std::int32_t countByMoving(MethodCall& call) {
  WORKAREA* wa = call.wa;
  DbfArea& area = *call.area;
  if (dbfGoTop(wa) == 0 || area.eofFlag) return 0;
  std::int32_t count = query::recordVisible(call) ? 1 : 0;
  while (dbfSkipFilter(wa, 1) != 0 && !area.eofFlag) ++count;
  return count;
}

std::uint16_t queryCount(MethodCall& call, std::int32_t* out) {
  DbfArea& area = *call.area;
  const bool asSeen = *out != 0;
  const std::int32_t records = table::recordCount(call);
  *out = records;
  if (records == 0) {
    *out = 0;
    return 1;
  }
  OrderTag* order = area.controllingOrder;
  const bool unique = order != nullptr && order->unique != 0;
  const bool scoped = order != nullptr && order->scopeExpression != nullptr;
  const bool deletedHidden = asSeen && call.task->deletedSwitch != 0;
  // A FOR order holds some records only: the bits would count records the
  // user never meets in it, as a filter of the same condition does not.
  const bool partialOrder = order != nullptr && order->forCondition != nullptr;
  if (area.activeBitmap != nullptr && !scoped && !unique && !partialOrder && area.compiledFilter == nullptr &&
      area.queryPartial == 0 && !deletedHidden) {
    const std::int32_t kept = query::countBits(area.activeBitmap, area.bitmapBytes, table::cachedRecordCount(area));
    *out = kept;
    if (kept >= 2 && kept <= kMostListedRecords && kept <= records / 5 && order != nullptr && order->descending == 0 &&
        order->sortedQuery == nullptr) {
      buildSortedQueryList(call, *order, kept, records);
    }
    return 1;
  }
  const std::int32_t start = area.recordNumber;
  const bool wasAtEnd = area.eofFlag != 0;
  // A scope alone hides the records whose keys lie outside its bounds: the
  // keys within them are its count, as without a scope.
  const bool plain = area.activeBitmap == nullptr && area.compiledFilter == nullptr && !deletedHidden;
  const bool keyCounted =
      order != nullptr && (host()->hostModeNumber() == kHostModeKeyCounted ||
                           (order->options & kOrderOptionKeyCounted) != 0 || unique || scoped);
  if (plain && !scoped && !keyCounted) return 1;
  std::int32_t count = 0;
  if (plain) {
    if (dbfGoBottom(call.wa) != 0) {
      std::uint32_t keys = 0;
      if (!area.bofFlag && dbfOrderInfo(call.wa, 4, &keys) != 0) count = static_cast<std::int32_t>(keys);
    }
  } else if (order == nullptr || (order->forCondition == nullptr && !unique)) {
    count = countByRecords(call, records);
  } else {
    count = countByMoving(call);
  }
  *out = count;
  restorePosition(call, start, wasAtEnd, count);
  return 1;
}

}  // namespace

extern "C" {

std::uint16_t QF_CALL dbfQueryCount(WORKAREA* wa, std::int32_t* out) {
  std::int32_t ignored = 0;
  std::int32_t* count = out != nullptr ? out : &ignored;
  std::uint16_t result =
      runMethod(Slot::dbfQueryCount, wa, [&](MethodCall& call) -> std::uint16_t { return queryCount(call, count); });
  if (result == 0) *count = 0;
  return result;
}

}  // extern "C"

}  // namespace qf
