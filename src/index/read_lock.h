// The index lock as every reading operation takes it: when the file is
// shared and nothing holds its lock yet, locked for reading for the
// operation's length (a change counter that moved drops the cached pages
// and positions on the way) and released at its end.
#pragma once

#include "frame/errors.h"
#include "frame/prologue.h"
#include "index/index_pages.h"
#include "index/order_records.h"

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

}  // namespace qf::index
