#include "index/key_maintenance.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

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
#include "index/pager.h"
#include "table/query_hook_table.h"

namespace qf::index {

namespace {

// A refused index lock is asked for again, each ask the lock's own timed
// wait of at least a second: holders keep it for one operation, so a few
// seconds outlast any writer that makes progress, and a holder that never
// lets go fails the write rather than hanging the host.
constexpr int kLockAttempts = 5;

// The index lock of the order's file for the write, asked for again while
// it is refused. False when the file's header cannot be read (reported by
// the lock) or the lock never came (reported here).
bool lockForWrite(MethodCall& call, OrderTag& order) {
  for (int attempt = 1;; ++attempt) {
    int result = lockIndex(call, order, true);
    if (result == 0) return true;
    if (result == -1) return false;
    if (attempt == kLockAttempts) {
      reportCode(kLockError);
      return false;
    }
  }
}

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

// The area's index files, each once with one of its orders, in the order of
// their full paths: every process takes their locks in the same order.
std::vector<std::pair<IndexFile*, OrderTag*>> indexFilesOf(WORKAREA& wa) {
  std::vector<std::pair<IndexFile*, OrderTag*>> files;
  for (std::uint16_t i = 1; i <= wa.orderCount && wa.orders != nullptr; ++i) {
    OrderTag* order = wa.orders[i];
    if (order == nullptr || order->file == nullptr) continue;
    if (std::none_of(files.begin(), files.end(), [&](const auto& f) { return f.first == order->file; })) {
      files.emplace_back(order->file, order);
    }
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return std::strcmp(a.first->fullPath != nullptr ? a.first->fullPath : "",
                       b.first->fullPath != nullptr ? b.first->fullPath : "") < 0;
  });
  return files;
}

// Lets go of what holdIndexesForWrite took. A file whose edit failed part
// way is rolled back to what the write found; a file whose pages changed
// has them written (a shared one before its lock goes) and its change
// counter raised once.
void releaseHeld(MethodCall& call, const std::vector<std::pair<IndexFile*, OrderTag*>>& files) {
  for (auto [file, order] : files) {
    Pager& pager = pagerOf(*file);
    if (!pager.journalOwner) continue;
    if (pager.editFailed) pager.rollBack();
    const bool changed = pager.changedInWrite || pager.editFailed;
    if (pager.heldForWrite) {
      unlockIndex(call, order, changed);
    } else if (changed) {
      // No lock of this write's: an exclusive file keeps its pages until a
      // flush; a lock some caller holds is that caller's to let go.
      if (file->shared != 0 && !writeBackPages(*file) && !(pager.rollBack() && writeBackPages(*file))) {
        discardPages(*file);
      }
      raiseChangeCounter(*file);
    }
    pager.endJournal();
    pager.heldForWrite = pager.journalOwner = pager.changedInWrite = pager.editFailed = false;
  }
}

void noteChanged(OrderTag& order) { pagerOf(*order.file).changedInWrite = true; }

// An edit of the order stopped part-way (reported): its file goes back to
// what the write found.
void noteEditFailed(OrderTag& order) { pagerOf(*order.file).editFailed = true; }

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
      } else {
        noteEditFailed(order);
      }
    } else if (search.failedHere()) {
      noteEditFailed(order);  // the page routines said why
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
    } else if (inserted == InsertResult::Failed) {
      noteEditFailed(order);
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
  // The record writer took the locks before the record changed; a caller
  // that did not gets them here.
  if (holdIndexesForWrite(call)) {
    for (std::uint16_t i = 1; i <= wa.orderCount && wa.orders != nullptr; ++i) {
      OrderTag* order = wa.orders[i];
      if (order == nullptr || order->file == nullptr) continue;
      if (appending && (order->flags & kOrderCustom) != 0) continue;
      if (updateOrder(call, *order, appending, record)) noteChanged(*order);
    }
  }
  releaseIndexesHeldForWrite(call);
  area.recordLoaded = loaded;
  area.newRecord = 0;
  if (area.activeBitmap != nullptr && area.queryExpression != nullptr) table::queryHooks.updateQueryBits(call);
  return !reports.failedHere();
}

}  // namespace

bool holdIndexesForWrite(MethodCall& call) {
  auto files = indexFilesOf(*call.wa);
  const std::int32_t loaded = call.area->recordLoaded;
  bool held = true;
  for (auto [file, order] : files) {
    Pager& pager = pagerOf(*file);
    if (pager.journalOwner) continue;  // held already
    if (file->shared != 0 && file->lockState == kIndexUnlocked) {
      if (!lockForWrite(call, *order)) {
        held = false;
        break;
      }
      pager.heldForWrite = true;
    }
    if (!pager.journaling()) {
      pager.beginJournal();
      pager.journalOwner = true;
    }
  }
  // The record buffer holds what is about to be written, not what a moved
  // counter would read again.
  call.area->recordLoaded = loaded;
  if (!held) releaseHeld(call, files);
  return held;
}

void releaseIndexesHeldForWrite(MethodCall& call) { releaseHeld(call, indexFilesOf(*call.wa)); }

bool writeChangedPages(MethodCall& call) {
  ReportScope reports;
  WORKAREA& wa = *call.wa;
  for (std::uint16_t i = 1; i <= wa.orderCount && wa.orders != nullptr; ++i) {
    OrderTag* order = wa.orders[i];
    if (order == nullptr || order->file == nullptr) continue;
    // The file's pages into the file, then the file's own cache to disk.
    if (writeBackPages(*order->file)) file::fileFlush(order->file->file, false);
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
  if (holdIndexesForWrite(call)) {
    std::uint8_t key[expr::kMaxKeyLength];
    if (bufferRecordKey(call, *order, key)) {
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
      if (result != 0) noteChanged(*order);
      // A search or an edit that failed part-way (reported) is undone.
      if (search.failedHere()) noteEditFailed(*order);
      order->depth = -1;
      order->currentRecord = 0;
    }
  }
  releaseIndexesHeldForWrite(call);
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
