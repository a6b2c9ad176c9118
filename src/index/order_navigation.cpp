#include "index/order_navigation.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "expr/key_values.h"
#include "frame/errors.h"
#include "frame/host_memory.h"
#include "frame/driver_state.h"
#include "frame/host_services.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/order_position.h"
#include "index/order_search.h"
#include "index/order_tree.h"
#include "index/pager.h"
#include "index/read_lock.h"
#include "index/scope_bound.h"
#include "index/sorted_query_list.h"
#include "index/visibility_hook_table.h"
#include "table/cursor.h"
#include "table/query_bits.h"
#include "table/records.h"

namespace qf::index {

namespace {

// While the area's position flag is set, a seek or skip runs as if the
// table were not shared: the cached record count serves it.
class SharedSuspended {
 public:
  explicit SharedSuspended(DbfArea& area) : area_(area), shared_(area.shared) {
    if (area.positionState) area.shared = 0;
  }
  ~SharedSuspended() { area_.shared = shared_; }
  SharedSuspended(const SharedSuspended&) = delete;
  SharedSuspended& operator=(const SharedSuspended&) = delete;

 private:
  DbfArea& area_;
  std::int32_t shared_;
};

// The end state: on the phantom record; BOF too when nothing was found.
void endState(MethodCall& call, bool nothingFound) {
  table::goEnd(call, nothingFound);
  call.task->goTopBottomGuard = 0;
}

// The bound's significant bytes, never past its key buffer.
std::uint16_t boundLength(const OrderTag& order, const ScopeBound& bound) {
  return bound.length < order.keyLength ? bound.length : order.keyLength;
}

const ScopeBound* bottomBound(const OrderTag& order) {
  return order.highBound != nullptr ? order.highBound : order.lowBound;
}

// `key` lies before the scope's top in the order's direction.
bool beforeTop(const OrderTag& order, const std::uint8_t* key) {
  const ScopeBound* low = order.lowBound;
  if (low == nullptr) return false;
  int c = compareKeyPrefix(order, key, low->key, boundLength(order, *low));
  return order.descending ? c > 0 : c < 0;
}

// `key` lies past the scope's bottom in the order's direction.
bool pastBottom(const OrderTag& order, const std::uint8_t* key) {
  const ScopeBound* high = bottomBound(order);
  if (high == nullptr) return false;
  int c = compareKeyPrefix(order, key, high->key, boundLength(order, *high));
  return order.descending ? c < 0 : c > 0;
}

bool inScope(const OrderTag& order) { return !beforeTop(order, order.currentKey) && !pastBottom(order, order.currentKey); }

// The first key in stored order whose significant bytes are not
// below the bound's; false at the end.
bool firstStoredFrom(MethodCall& call, OrderTag& order, const ScopeBound& bound) {
  descendToKey(call, order, bound.key, boundLength(order, bound), kSearchSoft, order.rootPage, 0);
  return order.currentRecord != 0;
}

// The last key in stored order whose significant bytes are not
// above the bound's; false before the first key.
bool lastStoredUpTo(MethodCall& call, OrderTag& order, const ScopeBound& bound) {
  std::vector<std::uint8_t> raised(bound.key, bound.key + order.keyLength + 1);
  std::uint16_t length = boundLength(order, bound);
  host()->raiseKey(raised.data(), length, order.keyType == expr::kKeyCharacter ? 1 : 0);
  ReportScope scope;
  descendToKey(call, order, raised.data(), length, kSearchSoft, order.rootPage, 0);
  if (scope.failedHere()) return false;
  if (order.currentRecord == 0) return goLastKey(call, order);
  return skipKeys(call, order, -1, true) != 0;
}

// The scope's first (top) or last key in the order's direction, or the
// order's own without a scope; false when the scope holds no key.
bool placeOnScopeEdge(MethodCall& call, OrderTag& order, bool top) {
  const ScopeBound* bound = top ? order.lowBound : bottomBound(order);
  bool storedFirst = top != (order.descending != 0);
  bool placed;
  if (bound == nullptr) {
    placed = storedFirst ? goFirstKey(call, order) : goLastKey(call, order);
  } else {
    placed = storedFirst ? firstStoredFrom(call, order, *bound) : lastStoredUpTo(call, order, *bound);
  }
  return placed && inScope(order);
}

bool loadedVisible(MethodCall& call) {
  DbfArea& area = *call.area;
  if (area.recordLoaded == 0 && table::readRecord(call, area.recordNumber) <= 0) return false;
  return visibilityHooks.recordVisible(call);
}

void placeOnOrderRecord(MethodCall& call, const OrderTag& order) {
  table::placeOnRecord(*call.area, static_cast<std::int32_t>(order.currentRecord));
}

// The scope's first or last visible record is remembered for the next go
// top or bottom and for skips. Not with the deleted switch on: the host
// turns it off without telling the driver, and a deleted record before the
// remembered one would then be passed over.
void rememberEdge(MethodCall& call, OrderTag& order, bool top) {
  if (call.task->deletedSwitch != 0) return;
  // The order's fields are packed: written one by one, never through a
  // reference.
  std::uint8_t* key = static_cast<std::uint8_t*>(hostAllocate(order.keyLength + 1u));
  if (key != nullptr) {
    std::memcpy(key, order.currentKey, order.keyLength);
    key[order.keyLength] = 0;
  }
  std::uint32_t record = key != nullptr ? order.currentRecord : 0;
  if (top) {
    hostRelease(order.firstKeyInScope);
    order.firstKeyInScope = key;
    order.firstInScope = record;
  } else {
    hostRelease(order.lastKeyInScope);
    order.lastKeyInScope = key;
    order.lastInScope = record;
  }
}

// A small query's list, where the query count left one: followed instead
// of the order's keys (an ascending order without a scope only).
bool followsQueryList(const OrderTag& order) {
  return order.sortedQuery != nullptr && order.descending == 0 && order.lowBound == nullptr;
}

// Node indexes are the driver's own, but a walk is bounded all the same.
constexpr int kMostQueryListSteps = 1024;

std::int16_t queryListTail(const OrderTag& order) {
  const SortedQueryList* nodes = order.sortedQuery;
  std::int16_t at = order.sortedQueryHead;
  for (int step = 0; at != kNoQueryNode && nodes[at].next != kNoQueryNode && step < kMostQueryListSteps; ++step) {
    at = nodes[at].next;
  }
  return at;
}

std::int16_t queryListNodeOf(const OrderTag& order, std::int32_t record) {
  const SortedQueryList* nodes = order.sortedQuery;
  std::int16_t at = order.sortedQueryHead;
  for (int step = 0; at != kNoQueryNode && step < kMostQueryListSteps; ++step, at = nodes[at].next) {
    if (nodes[at].record == record) return at;
  }
  return kNoQueryNode;
}

// The first visible record of the list from its head (top) or tail.
std::uint16_t queryListEdge(MethodCall& call, OrderTag& order, bool top) {
  const SortedQueryList* nodes = order.sortedQuery;
  std::int16_t at = top ? order.sortedQueryHead : queryListTail(order);
  for (int step = 0; at != kNoQueryNode && step < kMostQueryListSteps; ++step) {
    table::placeOnRecord(*call.area, nodes[at].record);
    if (loadedVisible(call)) {
      // The order finds its place again when a step needs it.
      call.task->goTopBottomGuard = 0;
      return 1;
    }
    at = top ? nodes[at].next : nodes[at].previous;
  }
  endState(call, true);
  return 1;
}

std::uint16_t goEdge(MethodCall& call, OrderTag& order, bool top) {
  TaskContext& task = *call.task;
  if (task.goTopBottomGuard) {
    // A go top or bottom from inside another cannot be positioned.
    endState(call, true);
    reportCode(top ? kOrderTop : kOrderBottom);
    return 0;
  }
  ReadLock lock(call, order);
  if (lock.failed()) return 0;
  DbfArea& area = *call.area;
  area.bofFlag = area.eofFlag = 0;
  if (table::recordCount(call) == 0) {
    endState(call, true);
    return 1;
  }
  task.goTopBottomGuard = 1;
  order.cachedKeyNumber = 0;
  std::uint32_t cached = top ? order.firstInScope : order.lastInScope;
  if (cached != 0) {
    table::placeOnRecord(area, static_cast<std::int32_t>(cached));
    if (loadedVisible(call)) {
      task.goTopBottomGuard = 0;
      return 1;
    }
    resetOrderCaches(call);
  }
  if (followsQueryList(order)) return queryListEdge(call, order, top);
  ReportScope scope;
  if (!placeOnScopeEdge(call, order, top)) {
    endState(call, true);
    return scope.failedHere() || order.lowBound != nullptr ? 0 : 1;
  }
  placeOnOrderRecord(call, order);
  if (visibilityHooks.visibilityTestsActive(call)) {
    while (!loadedVisible(call)) {
      if (scope.failedHere()) {
        endState(call, true);
        return 0;
      }
      if (skipInOrder(call, order, top ? 1 : -1) == 0 || area.eofFlag || area.bofFlag) {
        endState(call, true);
        return scope.failedHere() ? 0 : 1;
      }
    }
  }
  if (!orderOnRecord(call, order)) syncOrderToRecord(call, order);
  if (orderOnRecord(call, order)) rememberEdge(call, order, top);
  task.goTopBottomGuard = 0;
  return 1;
}

// Where a skip back past the scope's top ends: on the top with BOF.
void topWithBof(MethodCall& call, OrderTag& order) {
  goEdge(call, order, true);
  DbfArea& area = *call.area;
  area.bofFlag = 1;
  if (area.recordNumber <= table::recordCount(call)) area.eofFlag = 0;
}

// `n` keys in the order's direction under a query bitmap: key by key,
// counting only the keys whose record the query keeps, so that the records
// it keeps out are never read. Stops where the scope ends (the caller's
// bound checks then place the area); 0 off the end of the order.
std::uint32_t skipKeptKeys(MethodCall& call, OrderTag& order, std::int32_t n) {
  const DbfArea& area = *call.area;
  const std::int32_t stored = (n > 0) != (order.descending != 0) ? 1 : -1;
  std::int64_t remaining = n > 0 ? n : -static_cast<std::int64_t>(n);
  std::uint32_t reached = order.currentRecord;
  while (remaining > 0) {
    reached = skipKeys(call, order, stored, true);
    if (reached == 0) return 0;
    if (n < 0 ? beforeTop(order, order.currentKey) : pastBottom(order, order.currentKey)) return reached;
    if (table::bitOf(area.activeBitmap, area.bitmapBytes, static_cast<std::int32_t>(reached))) --remaining;
  }
  return reached;
}

bool keyBefore(const OrderTag& order, const std::uint8_t* key, const std::uint8_t* other) {
  int c = compareOrderKeys(order, key, other);
  return order.descending ? c > 0 : c < 0;
}

// Where a step leaves the scope, or the order's keys: past its top going
// back, past its bottom going forward.
bool leavesScope(const OrderTag& order, std::int32_t n, std::uint32_t reached) {
  const std::uint8_t* key = order.currentKey;
  if (n < 0) {
    return reached == 0 || beforeTop(order, key) ||
           (order.firstKeyInScope != nullptr && keyBefore(order, key, order.firstKeyInScope));
  }
  return reached == 0 || pastBottom(order, key) ||
         (order.lastKeyInScope != nullptr && keyBefore(order, order.lastKeyInScope, key));
}

// The order's place in its tree, kept to be put back.
class SavedPlace {
 public:
  explicit SavedPlace(const OrderTag& order)
      : depth_(order.depth), record_(order.currentRecord), offset_(order.currentKeyOffset) {
    std::memcpy(levels_, order.positions, sizeof(PositionLevel) * static_cast<std::size_t>(depth_ + 1));
    std::memcpy(key_, order.currentKey, order.keyLength);
  }
  void restore(OrderTag& order) const {
    order.depth = depth_;
    order.currentRecord = record_;
    order.currentKeyOffset = offset_;
    std::memcpy(order.positions, levels_, sizeof(PositionLevel) * static_cast<std::size_t>(depth_ + 1));
    std::memcpy(order.currentKey, key_, order.keyLength);
  }

 private:
  std::int16_t depth_;
  std::uint32_t record_;
  std::uint16_t offset_;
  PositionLevel levels_[kPositionLevels];
  std::uint8_t key_[kMaxKeyLength];
};

enum class UnlockedStep { Taken, Failed, NotTried };

// One key forward or back in a shared file without the index lock, where
// that is sound: the change counter has not moved since the cached pages
// were read, so they are the file as it stands, and the step needs no page
// the cache does not hold. A step that would read a page, or leave the
// scope, is put back unmade and taken the locked way. Only the plain step
// is tried: the area on the order's record, inside the scope, no query.
UnlockedStep skipOneUnlocked(MethodCall& call, OrderTag& order, std::int32_t n) {
  const DbfArea& area = *call.area;
  if ((n != 1 && n != -1) || area.eofFlag || area.activeBitmap != nullptr || followsQueryList(order) ||
      order.currentKey == nullptr || order.keyLength > kMaxKeyLength || order.depth >= kPositionLevels ||
      !orderOnRecord(call, order) || order.currentRecord == order.firstInScope ||
      order.currentRecord == order.lastInScope) {
    return UnlockedStep::NotTried;
  }
  const SavedPlace saved(order);
  ReportScope scope;
  std::uint32_t reached = 0;
  bool whole = readUnlocked(*order.file, [&] { reached = skipKeys(call, order, order.descending ? -n : n, true); });
  // A damaged page the cache held is said once, as the locked step says it.
  if (scope.failedHere()) return UnlockedStep::Failed;
  if (!whole || leavesScope(order, n, reached)) {
    saved.restore(order);
    return UnlockedStep::NotTried;
  }
  if (order.cachedKeyNumber != 0) order.cachedKeyNumber = static_cast<std::uint32_t>(order.cachedKeyNumber + n);
  placeOnOrderRecord(call, order);
  return UnlockedStep::Taken;
}

}  // namespace

std::uint16_t goTopInOrder(MethodCall& call, OrderTag& order) { return goEdge(call, order, true); }

std::uint16_t goBottomInOrder(MethodCall& call, OrderTag& order) { return goEdge(call, order, false); }

std::uint16_t skipInOrder(MethodCall& call, OrderTag& order, std::int32_t n) {
  DbfArea& area = *call.area;
  SharedSuspended unshared(area);
  switch (skipOneUnlocked(call, order, n)) {
    case UnlockedStep::Taken: return 1;
    case UnlockedStep::Failed: return 0;
    case UnlockedStep::NotTried: break;
  }
  ReadLock lock(call, order);
  if (lock.failed()) return 0;
  if (area.eofFlag) {
    if (n >= 0) {
      table::placeOnPhantom(area, table::recordCount(call), false);
      return 1;
    }
    if (goEdge(call, order, false) == 0) return 0;
    if (area.eofFlag || ++n == 0) return 1;
  }
  if (n == 0) {
    area.recordLoaded = 0;
    return 1;
  }
  if (followsQueryList(order)) {
    if (std::int16_t at = queryListNodeOf(order, area.recordNumber); at != kNoQueryNode) {
      const SortedQueryList* nodes = order.sortedQuery;
      for (std::int64_t steps = n > 0 ? n : -static_cast<std::int64_t>(n); steps > 0 && at != kNoQueryNode; --steps) {
        at = n > 0 ? nodes[at].next : nodes[at].previous;
      }
      if (at == kNoQueryNode) {
        if (n > 0) {
          endState(call, false);
        } else {
          topWithBof(call, order);
        }
        return 1;
      }
      table::placeOnRecord(area, nodes[at].record);
      return 1;
    }
  }
  ReportScope scope;
  if (!orderOnRecord(call, order) && !syncOrderToRecord(call, order)) {
    if (scope.failedHere()) return 0;
    // The record has no entry of its own. The order stands where its key
    // would go in stored order: the key there is the record's next one in
    // an ascending order and its previous one in a descending order, and
    // counts as the first step that way.
    const bool ascending = order.descending == 0;
    if (order.depth < 0 || order.currentRecord == 0) {
      // Past the last stored key: after every key of an ascending order,
      // before every key of a descending one.
      if (ascending ? n > 0 : n < 0) {
        if (ascending) {
          endState(call, false);
        } else {
          topWithBof(call, order);
        }
        return 1;
      }
      if (goEdge(call, order, !ascending) == 0) return 0;
      if (area.eofFlag) return 1;
      n += ascending ? 1 : -1;
      if (n == 0) return 1;
    } else if (ascending == (n > 0)) {
      n += n > 0 ? -1 : 1;
    }
  }
  const std::uint32_t from = order.currentRecord;
  if (n < 0 && from != 0 && from == order.firstInScope) {
    area.bofFlag = 1;
    return 1;
  }
  if (n > 0 && from != 0 && from == order.lastInScope) {
    endState(call, false);
    return 1;
  }
  std::uint32_t reached = n == 0                          ? from
                          : area.activeBitmap != nullptr ? skipKeptKeys(call, order, n)
                                                         : skipKeys(call, order, order.descending ? -n : n, true);
  if (scope.failedHere()) return 0;
  bool offTop = n < 0 && leavesScope(order, n, reached);
  bool offBottom = n > 0 && leavesScope(order, n, reached);
  if (offTop || offBottom) {
    order.cachedKeyNumber = 0;
    if (offTop && call.task->goTopBottomGuard) {
      // Inside a go bottom whose every record is hidden: nothing visible.
      endState(call, true);
    } else if (offTop) {
      topWithBof(call, order);
    } else {
      endState(call, false);
    }
    return 1;
  }
  if (order.cachedKeyNumber != 0) order.cachedKeyNumber = static_cast<std::uint32_t>(order.cachedKeyNumber + n);
  placeOnOrderRecord(call, order);
  return 1;
}

std::uint16_t seekInOrder(MethodCall& call, OrderTag& order, bool soft, VALUE* value) {
  DbfArea& area = *call.area;
  TaskContext& task = *call.task;
  SharedSuspended unshared(area);
  order.cachedKeyNumber = 0;
  area.foundFlag = 0;
  // The host's argument or the task's switch asks for the following key.
  const bool softSwitch = soft || task.softSeek != 0;
  soft = softSwitch;
  if (table::recordCount(call) == 0) {
    endState(call, true);
    value->payload.integer = 0;
    return 1;
  }
  // The sought key, padded so that comparisons past its length meet pad.
  std::vector<std::uint8_t> key(std::max<std::size_t>(order.keyLength, kScratchTextSize) + 1, order.pad);
  std::uint16_t length;
  if (value->type == kValueText) {
    std::size_t textLength = std::min<std::size_t>(value->length, kScratchTextSize - 1);
    if (value->payload.pointer != nullptr) std::memcpy(task.scratchText, value->payload.pointer, textLength);
    else textLength = 0;
    task.scratchText[textLength] = '\0';
    length = expr::ValueToKey(key.data(), task.scratchText, static_cast<std::uint16_t>(textLength),
                              keyDescriptionOf(order), false);
  } else {
    length = static_cast<std::uint16_t>(std::min<std::size_t>(value->length, key.size() - 1));
    if (value->payload.pointer != nullptr) std::memcpy(key.data(), value->payload.pointer, length);
    else length = 0;
  }
  if (length > order.keyLength) length = order.keyLength;
  if (order.keyType == expr::kKeyCharacter) toStoredKeyForm(call, order, key.data(), length);

  if (beforeTop(order, key.data())) {
    if (!soft) {
      endState(call, true);
      value->payload.integer = 0;
      return 1;
    }
    // Soft below the scope: the scope's first record is the following one.
    std::uint16_t result = goEdge(call, order, true);
    area.foundFlag = 0;
    value->payload.integer = area.eofFlag ? 0 : 1;
    return result;
  }
  if (pastBottom(order, key.data())) {
    endState(call, true);
    value->payload.integer = 0;
    return 1;
  }

  // Through cached pages without the lock where that is sound; a seek that
  // wants a page from the file seeks again under the lock (it places the
  // order from the root either way).
  std::optional<ReadLock> lock;
  SeekResult sought = SeekResult::NotFound;
  ReportScope scope;
  if (!readUnlocked(*order.file, [&] { sought = seekKey(call, order, key.data(), length, soft); }) &&
      !scope.failedHere()) {
    lock.emplace(call, order);
    if (lock->failed()) return 0;
    sought = seekKey(call, order, key.data(), length, soft);
  }
  if (scope.failedHere()) {
    endState(call, true);
    value->payload.integer = 0;
    return 0;
  }
  // A key that goes on past the sought bytes is a partial match; only pad
  // after them is the same key as SET EXACT sees it.
  bool partial = sought == SeekResult::Found && length < order.keyLength &&
                 std::any_of(order.currentKey + length, order.currentKey + order.keyLength,
                             [&](std::uint8_t byte) { return byte != order.pad; });
  if (sought == SeekResult::NotFound || (sought == SeekResult::Following && !softSwitch) ||
      (partial && !softSwitch && task.exactSwitch != 0)) {
    endState(call, false);
    value->payload.integer = 0;
    return 1;
  }
  placeOnOrderRecord(call, order);
  area.foundFlag = sought == SeekResult::Found ? 1 : 0;
  value->payload.integer = 1;
  if (visibilityHooks.visibilityTestsActive(call) && !loadedVisible(call)) {
    area.foundFlag = 0;
    value->payload.integer = 0;
    area.bofFlag = area.eofFlag = 0;
    do {
      if (skipInOrder(call, order, 1) == 0 || area.eofFlag) {
        endState(call, false);
        return scope.failedHere() ? 0 : 1;
      }
    } while (!loadedVisible(call));
    if (!orderOnRecord(call, order)) syncOrderToRecord(call, order);
    bool equal = orderOnRecord(call, order) && compareKeyPrefix(order, order.currentKey, key.data(), length) == 0;
    // The visible record answers the seek only when its key is the sought
    // one, or a soft seek takes the following key.
    if (!equal && !softSwitch) {
      endState(call, false);
      return 1;
    }
    area.foundFlag = equal ? 1 : 0;
    value->payload.integer = 1;
  }
  return 1;
}

bool scopePositions(MethodCall& call, OrderTag& order, double& top, double& bottom) {
  if (order.lowBound == nullptr) return false;
  if (order.scopeTopPosition == 0 && order.scopeBottomPosition == 0) {
    ReadLock lock(call, order);
    if (lock.failed()) return false;
    double edges[2];
    for (int edge = 0; edge < 2; ++edge) {
      if (!placeOnScopeEdge(call, order, edge == 0)) {
        order.depth = -1;
        return false;
      }
      double p = storedFraction(order);
      edges[edge] = order.descending ? 1.0 - p : p;
    }
    order.depth = -1;  // the order no longer stands on the area's record
    order.scopeTopPosition = edges[0];
    order.scopeBottomPosition = edges[1];
  }
  top = order.scopeTopPosition;
  bottom = order.scopeBottomPosition;
  return true;
}

std::uint16_t goRelativeInOrder(MethodCall& call, OrderTag& order, double position) {
  order.cachedKeyNumber = 0;
  if (position <= 0.0) return goEdge(call, order, true);
  if (position >= 1.0) return goEdge(call, order, false);
  ReportScope scope;
  if (positionAtRelative(call, order, position) == 0) {
    if (scope.failedHere()) return 0;
    return goEdge(call, order, false);
  }
  // The position is an estimate: one that falls outside the scope goes to
  // its nearer edge.
  if (beforeTop(order, order.currentKey)) return goEdge(call, order, true);
  if (pastBottom(order, order.currentKey)) return goEdge(call, order, false);
  placeOnOrderRecord(call, order);
  DbfArea& area = *call.area;
  while (!loadedVisible(call)) {
    if (scope.failedHere()) return 0;
    if (skipInOrder(call, order, 1) == 0 || area.eofFlag || area.bofFlag) return goEdge(call, order, false);
  }
  return 1;
}

}  // namespace qf::index
