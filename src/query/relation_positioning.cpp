#include "query/relation_positioning.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "expr/host_calls.h"
#include "expr/key_values.h"
#include "frame/host_services.h"
#include "index/order_position.h"
#include "index/order_records.h"
#include "index/order_search.h"
#include "index/order_tree.h"
#include "index/read_lock.h"
#include "platform/platform.h"
#include "query/relation_copies.h"
#include "query/visibility.h"
#include "table/cursor.h"
#include "table/records.h"

namespace qf::query {

namespace {

// How many relations may be settled inside one another (a parent settled
// before its child, a relation expression reading a field of another pending
// child): deeper than any chain a host builds, shallow enough for any stack.
constexpr int kMaxSettleDepth = 32;
thread_local int gSettleDepth = 0;

class SettleDepth {
 public:
  SettleDepth() { ++gSettleDepth; }
  ~SettleDepth() { --gSettleDepth; }
  SettleDepth(const SettleDepth&) = delete;
  SettleDepth& operator=(const SettleDepth&) = delete;
  bool tooDeep() const { return gSettleDepth > kMaxSettleDepth; }
};

// The phantom record: where a child stands when no record answers its parent.
void goPhantom(MethodCall& call) { table::goEnd(call); }

bool parentUsable(const MethodCall& call, const WORKAREA* parent) {
  return isTaskWorkArea(call.task, parent) && parent->dbfArea != nullptr && isOpenFile(parent->dbfArea->tableFile);
}

// A parent that is itself a pending child is positioned first: its record
// is what the relation reads.
void settleParentFirst(WORKAREA* parent) {
  if (parent->pendingRelation == nullptr) return;
  const auto* methods = static_cast<const DriverMethodTable*>(parent->methodTable);
  if (methods != nullptr && methods->dbfForceRel != nullptr) methods->dbfForceRel(parent);
}

// The relation's value for the parent's current record, copied out of the
// work buffer (the next evaluation reuses it); false when there is none.
struct RelationValue {
  std::uint16_t type = 0;
  std::uint16_t length = 0;
  // Room for the longest key and a NUL: no key reads more of the value.
  std::uint8_t bytes[expr::kMaxKeyLength + 1] = {};
};

bool evaluateRelation(MethodCall& call, Relation* pending, RelationValue& out) {
  WORKAREA* parent = pending->parent;
  {
    expr::CurrentAreaGuard current(*call.task);
    call.task->currentArea = parent->areaNumber;
    host()->relationEvaluate(pending);
  }
  const VALUE* result = parent->resultValue;
  if (result == nullptr || result->payload.pointer == nullptr) return false;
  out.type = result->type;
  out.length = std::min<std::uint16_t>(result->length, expr::kMaxKeyLength);
  std::memcpy(out.bytes, result->payload.pointer, out.length);
  out.bytes[out.length] = 0;  // a character value is read up to its length or a NUL
  return true;
}

// The visible record after an invisible one, when its key still begins with
// the sought bytes; otherwise the phantom record. Keys come in order, so the
// first record whose key no longer begins with them ends the search: no
// visible record after it could answer (and a child whose hidden records run
// on for long, a key before its scope say, is not walked to their end).
void moveToVisibleMatch(MethodCall& call, OrderTag& order, const std::uint8_t* key, std::uint16_t length) {
  DbfArea& area = *call.area;
  area.bofFlag = 0;
  area.eofFlag = 0;
  area.foundFlag = 0;
  std::uint8_t recordKey[expr::kMaxKeyLength + 1];
  for (;;) {
    if (dbfSkip(call.wa, 1) == 0 || area.eofFlag ||
        (area.recordLoaded == 0 && table::readRecord(call, area.recordNumber) <= 0)) {
      goPhantom(call);
      return;
    }
    std::memset(recordKey, order.pad, sizeof recordKey);
    if (!index::bufferRecordKey(call, order, recordKey) || index::compareKeyPrefix(order, recordKey, key, length) != 0) {
      goPhantom(call);
      return;
    }
    if (recordVisible(call)) break;
  }
  area.eofFlag = 0;
  area.foundFlag = 1;
}

// Seeks the value in the child's controlling order.
void seekInChild(MethodCall& call, OrderTag& order, const RelationValue& value) {
  DbfArea& area = *call.area;
  std::uint8_t key[expr::kMaxKeyLength + 1];
  std::memset(key, order.pad, sizeof key);
  std::uint16_t length = expr::ValueToKey(key, value.bytes, value.length, index::keyDescriptionOf(order),
                                          /*binary=*/true);
  length = std::min(length, order.keyLength);
  if (order.keyType == expr::kKeyCharacter) index::toStoredKeyForm(call, order, key, length);
  index::ReadLock lock(call, order);
  if (lock.failed()) {
    goPhantom(call);
    return;
  }
  ReportScope scope;
  index::SeekResult sought = index::seekKey(call, order, key, length, /*soft=*/false);
  if (sought != index::SeekResult::Found || scope.failedHere() || order.currentRecord == 0) {
    goPhantom(call);
    return;
  }
  table::placeOnRecord(area, static_cast<std::int32_t>(order.currentRecord));
  area.foundFlag = 1;
  if (table::readRecord(call, area.recordNumber) <= 0) {
    goPhantom(call);
    return;
  }
  if (visibilityTestsActive(call) && !recordVisible(call)) {
    call.wa->pendingRelation = nullptr;
    moveToVisibleMatch(call, order, key, length);
  }
}

// Without a controlling order a numeric value names the child's record.
void goToRecordNumber(MethodCall& call, const RelationValue& value) {
  DbfArea& area = *call.area;
  double number = 0.0;
  std::memcpy(&number, value.bytes, std::min<std::size_t>(sizeof number, value.length));
  std::int32_t count = table::recordCount(call);
  if (!std::isfinite(number) || number != std::floor(number) || number < 1 || number > count ||
      table::goRecord(call, static_cast<std::int32_t>(number)) <= 0 ||
      table::readRecord(call, area.recordNumber) <= 0 || (visibilityTestsActive(call) && !recordVisible(call))) {
    goPhantom(call);
    return;
  }
  area.foundFlag = 1;
}

}  // namespace

bool positionChild(MethodCall& call, Relation* pending) {
  WORKAREA* child = call.wa;
  // Cleared before anything is evaluated, so that an expression reading
  // this child again finds it settled instead of settling it without end.
  child->pendingRelation = nullptr;
  // The driver's own copies are known; anything else is asked of the system.
  if (pending == nullptr || (!isLiveCopy(pending) && platform::isBadReadPtr(pending, sizeof(Relation)))) return true;
  SettleDepth depth;
  ReportScope scope;
  WORKAREA* parent = pending->parent;
  if (depth.tooDeep() || !parentUsable(call, parent)) {
    goPhantom(call);
  } else {
    settleParentFirst(parent);
    RelationValue value;
    if (parent->dbfArea->eofFlag) {
      goPhantom(call);
    } else if (evaluateRelation(call, pending, value)) {
      OrderTag* order = call.area->controllingOrder;
      if (order != nullptr) {
        seekInChild(call, *order, value);
      } else if (value.type == kValueDouble) {
        goToRecordNumber(call, value);
      }
    }
  }
  child->pendingRelation = nullptr;
  if (child->parentRelations != nullptr) dbfSyncChildren(child);
  return !scope.failedHere();
}

}  // namespace qf::query
