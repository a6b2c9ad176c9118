#include "index/key_maintenance.h"

#include <cstring>

#include "expr/host_calls.h"
#include "expr/key_values.h"
#include "file/file_object.h"
#include "frame/errors.h"
#include "index/index_format.h"
#include "index/index_pages.h"
#include "index/order_position.h"
#include "index/key_edits.h"
#include "index/order_list.h"
#include "index/order_search.h"
#include "table/query_hook_table.h"

namespace qf::index {

namespace {

// A refused index lock is asked for again; a handle the system rejects is
// refused at once every time, so the retries end somewhere.
constexpr int kLockAttempts = 300;

// The key the order gives the image compareRecord holds (the record as it
// is on disk): the record buffer points at it while the key is evaluated.
bool storedRecordKey(MethodCall& call, OrderTag& order, std::uint8_t* out) {
  DbfArea& area = *call.area;
  std::uint8_t* current = area.recordBuffer;
  area.recordBuffer = area.compareRecord;
  bool made = bufferRecordKey(call, order, out);
  area.recordBuffer = current;
  return made;
}

bool conditionHolds(MethodCall& call, OrderTag& order) {
  expr::CurrentAreaGuard current(*call.task);
  call.task->currentArea = call.wa->areaNumber;
  return expr::OrderConditionHolds(*call.task, keyDescriptionOf(order)) != 0;
}

// The index lock of the order's file as a reader, asked for again while it
// is refused. False when the file's header cannot be read (reported by the
// lock) or the lock never came (reported here).
bool lockAsReader(MethodCall& call, OrderTag& order) {
  for (int attempt = 1;; ++attempt) {
    int result = lockIndex(call, order, false);
    if (result == 0) return true;
    if (result == -1) return false;
    if (attempt == kLockAttempts) {
      reportCode(kLockError);
      return false;
    }
  }
}

// The one index file a pass holds locked. Leaving a file it changed raises
// the file's change counter, once per pass. A shared file's changed pages
// are written then too (others read them after the unlock); an exclusive
// file keeps them in the orders' caches until they are evicted, flushed
// (writeChangedPages) or the order is closed, and needs no lock: nobody
// else changes it. A file some caller already holds locked stays locked;
// its holder raises the counter when it lets go.
class HeldIndexFile {
 public:
  explicit HeldIndexFile(MethodCall& call) : call_(call) {}
  ~HeldIndexFile() { release(); }
  HeldIndexFile(const HeldIndexFile&) = delete;
  HeldIndexFile& operator=(const HeldIndexFile&) = delete;

  // Holds the order's file, letting go of the previous one first.
  bool hold(OrderTag& order) {
    if (order_ != nullptr && order_->file == order.file) {
      order_ = &order;
      return true;
    }
    release();
    ownLock_ = order.file->lockState == kIndexUnlocked && order.file->shared != 0;
    if (ownLock_ && !lockAsReader(call_, order)) return false;
    order_ = &order;
    return true;
  }
  // The order's pages changed; in shared use they go out now, so a page
  // that cannot be written fails this call rather than a later one.
  void changed(OrderTag& order) {
    changed_ = true;
    if (order.file->shared != 0) flushPages(order, false);
  }
  void release() {
    if (order_ == nullptr) return;
    if (ownLock_) unlockIndex(call_, order_, changed_);
    else if (changed_ && order_->file->shared != 0) flushPages(*order_, false);
    else if (changed_ && order_->file->lockState == kIndexUnlocked) raiseChangeCounter(*order_->file);
    order_ = nullptr;
    changed_ = false;
  }

 private:
  MethodCall& call_;
  OrderTag* order_ = nullptr;
  bool ownLock_ = false;
  bool changed_ = false;
};

// What the order's cache remembers of a position does not survive an edit.
void forgetPosition(OrderTag& order) {
  order.cachedKeyNumber = 0;
  releaseReferencedPages(order);
}

// One order's part of the pass: the old key out, the new one in. True when
// the order's pages changed.
bool updateOrder(MethodCall& call, OrderTag& order, bool appending, std::uint32_t record) {
  const bool hasCondition = order.forCondition != nullptr;
  std::uint8_t newKey[expr::kMaxKeyLength];
  std::uint8_t oldKey[expr::kMaxKeyLength];
  if (order.keyLength == 0 || order.keyLength > expr::kMaxKeyLength) return false;
  if (!bufferRecordKey(call, order, newKey)) return false;
  bool hadOldKey = false;
  if (!appending) {
    hadOldKey = storedRecordKey(call, order, oldKey);
    if (hadOldKey && !hasCondition && std::memcmp(oldKey, newKey, order.keyLength) == 0) return false;
  }
  forgetPosition(order);
  bool edited = false;
  if (!appending) {
    ReportScope search;
    bool found = hadOldKey && findKeyRecord(call, order, oldKey, record) != 0;
    if (found) {
      if (deleteKey(call, order)) {
        edited = true;
        if (hasCondition) --order.forKeyCount;
      }
    } else if (search.failedHere()) {
      // The page routines said why.
    } else if ((order.flags & kOrderCustom) != 0) {
      order.depth = -1;
      return false;
    } else if (!hasCondition && order.unique == 0) {
      reportError(kOrderKeyDelete, nullptr);
    }
  }
  if (conditionHolds(call, order)) {
    InsertResult inserted = insertKey(call, order, newKey, record, true);
    if (inserted == InsertResult::Inserted) {
      edited = true;
      if (hasCondition) ++order.forKeyCount;
    }
  }
  order.depth = -1;
  return edited;
}

bool runPass(MethodCall& call, bool appending) {
  ReportScope reports;
  WORKAREA& wa = *call.wa;
  DbfArea& area = *call.area;
  const auto record = static_cast<std::uint32_t>(area.recordNumber);
  // The buffer is the record as just written under its lock; an index lock
  // that finds another writer's counter must not make it be read again over
  // what the caller puts in it next.
  const std::int32_t loaded = area.recordLoaded;
  {
    HeldIndexFile held(call);
    for (std::uint16_t i = 1; i <= wa.orderCount && wa.orders != nullptr; ++i) {
      OrderTag* order = wa.orders[i];
      if (order == nullptr || order->file == nullptr) continue;
      if (appending && (order->flags & kOrderCustom) != 0) continue;
      if (!held.hold(*order)) continue;
      if (updateOrder(call, *order, appending, record)) held.changed(*order);
    }
  }
  area.recordLoaded = loaded;
  area.newRecord = 0;
  if (area.activeBitmap != nullptr && area.queryExpression != nullptr) table::queryHooks.updateQueryBits(call);
  return !reports.failedHere();
}

}  // namespace

bool writeChangedPages(MethodCall& call) {
  ReportScope reports;
  WORKAREA& wa = *call.wa;
  for (std::uint16_t i = 1; i <= wa.orderCount && wa.orders != nullptr; ++i) {
    OrderTag* order = wa.orders[i];
    if (order == nullptr || order->file == nullptr) continue;
    // The order's pages into the file, then the file's own cache to disk.
    if (flushPages(*order, false)) file::fileFlush(order->file->file, false);
  }
  return !reports.failedHere();
}

bool updateKeys(MethodCall& call) { return runPass(call, call.area->newRecord != 0); }

bool insertKeysOfNewRecord(MethodCall& call) { return runPass(call, true); }

std::uint16_t addOrRemoveCustomKey(MethodCall& call, const char* tagName, bool add) {
  DbfArea& area = *call.area;
  OrderTag* order = tagName != nullptr ? orderByName(call.wa, tagName) : area.controllingOrder;
  if (order == nullptr || order->file == nullptr || (order->flags & kOrderCustom) == 0) return 0;
  // The phantom record has no key to give.
  if (area.eofFlag || area.recordNumber < 1) return 0;
  if (order->keyLength == 0 || order->keyLength > expr::kMaxKeyLength) return 0;
  const auto record = static_cast<std::uint32_t>(area.recordNumber);
  OrderTag* controlling = area.controllingOrder;
  area.controllingOrder = order;
  const std::int32_t loaded = area.recordLoaded;  // the buffer may hold changes not yet written
  std::uint16_t result = 0;
  {
    HeldIndexFile held(call);
    std::uint8_t key[expr::kMaxKeyLength];
    if (held.hold(*order) && bufferRecordKey(call, *order, key)) {
      forgetPosition(*order);
      ReportScope search;
      bool found = findKeyRecord(call, *order, key, record) != 0;
      const bool hasCondition = order->forCondition != nullptr;
      if (search.failedHere()) {
        // Reported by the page routines.
      } else if (!add) {
        if (found && deleteKey(call, *order)) {
          if (hasCondition) --order->forKeyCount;
          result = 0xFFFF;
        }
      } else if (!found && conditionHolds(call, *order) &&
                 insertKey(call, *order, key, record, true) == InsertResult::Inserted) {
        if (hasCondition) ++order->forKeyCount;
        result = 0xFFFF;
      }
      if (result != 0) held.changed(*order);
      order->depth = -1;
      order->currentRecord = 0;
    }
  }
  area.controllingOrder = controlling;
  area.recordLoaded = loaded;
  return result;
}

}  // namespace qf::index

namespace qf {

extern "C" {

std::uint16_t QF_CALL dbfKeyAddDelete(WORKAREA* wa, const char* tagName, std::int32_t add) {
  return runMethod(Slot::dbfKeyAddDelete, wa,
                   [&](MethodCall& call) { return index::addOrRemoveCustomKey(call, tagName, add != 0); });
}

}  // extern "C"
}  // namespace qf
