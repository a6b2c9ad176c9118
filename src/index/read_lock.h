// The index lock as every reading operation takes it: when the file is
// shared and nothing holds its lock yet, locked for reading for the
// operation's length (a change counter that moved drops the cached pages
// and positions on the way) and released at its end.
#pragma once

#include "frame/errors.h"
#include "frame/prologue.h"
#include "index/index_pages.h"
#include "index/order_records.h"
#include "index/pager.h"

namespace qf::index {

class ReadLock {
 public:
  ReadLock(MethodCall& call, OrderTag& order) : call_(call), order_(order) {
    IndexFile& file = *order.file;
    if (file.lockState == kIndexUnlocked && file.shared) {
      int result = lockIndex(call, order, false);
      failed_ = result != 0;
      // A refused lock fails the operation; say so (a header read error was said).
      if (failed_ && result != -1) reportCode(kLockError);
      locked_ = !failed_ && file.lockState != kIndexUnlocked;
    }
  }
  ~ReadLock() {
    if (locked_) unlockIndex(call_, &order_, false);
  }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
  bool failed() const { return failed_; }

 private:
  MethodCall& call_;
  OrderTag& order_;
  bool locked_ = false;
  bool failed_ = false;
};

// Runs `read` without the index lock where that is sound: the file shared,
// nothing holding its lock, and its change counter where it was when the
// cached pages were read (see changeCounterUnmoved). Meanwhile the pager
// reads no page from the file. False when `read` did not run, or wanted a
// page the cache does not hold: then whatever it changed is to be undone
// and it is to run again under the lock.
template <class Read>
bool readUnlocked(IndexFile& file, Read&& read) {
  if (!file.shared || file.lockState != kIndexUnlocked || file.pager == nullptr || !changeCounterUnmoved(file)) {
    return false;
  }
  file.pager->setCachedOnly(true);
  read();
  file.pager->setCachedOnly(false);
  return !file.pager->missedCachedOnly();
}

}  // namespace qf::index
