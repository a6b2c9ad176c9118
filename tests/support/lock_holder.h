// Another process holding a lock on a shared table until it is let go.
#pragma once

#include <cstdint>
#include <string>

#include "support/helper_process.h"

namespace qf::test {

class LockHolder {
 public:
  // Starts a process that locks `record` of `table` (-1: the file, 0: the
  // header) under the lock offset scheme `scheme`, and waits until it holds
  // the lock. Its signal files go into `folder`. Unless let go it gives the
  // lock up by itself after 30 seconds, so that a waiter never hangs a run.
  LockHolder(const std::string& table, std::int32_t record, std::int32_t scheme, const std::string& folder);
  ~LockHolder();
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  // The holder took its lock.
  bool holding() const { return holding_; }
  // Tells the holder to let go and waits for it to end: 0 when it held the
  // lock until then and released it.
  int letGo();

 private:
  HelperProcess* process_ = nullptr;
  std::string ready_;
  std::string release_;
  bool holding_ = false;
};

}  // namespace qf::test
