// Byte-range locks of shared tables: the single record lock, the multiple
// record locks, the header lock and the file lock. Locks lie far beyond the
// data so readers are never blocked. Tables not opened shared lock nothing.
#pragma once

#include <cstdint>

#include "frame/prologue.h"
#include "platform/platform.h"

namespace qf {

// A node of the multiple record lock list (allocated through the host).
struct LockNode {
  std::int32_t record;
  LockNode* previous;
  LockNode* next;
};

namespace table {

// Results of the lock routines.
inline constexpr int kLockGranted = 0;
inline constexpr int kReleaseFailed = -1;
inline constexpr int kLockNotGranted = -2;

struct LockRegion {
  std::uint64_t offset;
  std::uint64_t length;
};

// Regions of both offset schemes; record 0 is the header, -1 the file.
LockRegion lockRegionOf(const WORKAREA& wa, const DbfArea& area, std::int32_t record);

// The lock-offset scheme of a table kept across the close of its orders,
// which resets the work area's scheme to that of a table without a
// structural index: made before the orders close, it puts the kept scheme
// back on reinstate(), and the scheme the orders' close left when it ends,
// so that the closing table's last locks lie where its other writers' do.
class KeptLockScheme {
 public:
  explicit KeptLockScheme(WORKAREA& wa) : wa_(wa), kept_(wa.lockScheme), left_(wa.lockScheme) {}
  ~KeptLockScheme() { wa_.lockScheme = left_; }
  KeptLockScheme(const KeptLockScheme&) = delete;
  KeptLockScheme& operator=(const KeptLockScheme&) = delete;

  void reinstate() {
    left_ = wa_.lockScheme;
    wa_.lockScheme = kept_;
  }

 private:
  WORKAREA& wa_;
  std::int32_t kept_;
  std::int32_t left_;
};

// This area holds `record` as its single lock or in its list.
bool holdsRecordLock(const DbfArea& area, std::int32_t record);
bool isListed(const DbfArea& area, std::int32_t record);

// Every lock of a table or memo file is taken here: one attempt, then
// retries for the task's lock wait (at least a second); when that runs out an
// interactive current area that may wait is asked (6240) whether to go on.
// kLockNotGranted when time ran out or the answer was to give up, and at
// once for a handle or region the system rejects. Nothing is reported.
// A shared lock (an index's readers) waits only for an exclusive holder.
int waitForLock(FileObject* file, LockRegion region, platform::LockKind kind = platform::LockKind::exclusive);
// Gives up a region taken by waitForLock; false when the system refused.
bool releaseRegion(FileObject* file, LockRegion region);

// 0 when the lock is free or held by this area; 1 when another holds it.
int testLock(MethodCall& call, std::int32_t record);
// Takes a lock, waiting as waitForLock does: record -1 the file, 0 the
// header, else the record (as the single lock, or into the list with `keep`).
// Callers report a lock not granted in their own terms.
int addLock(MethodCall& call, std::int32_t record, bool keep);
// Releases: -1 everything, 0 the header, else the record.
int releaseLock(MethodCall& call, std::int32_t record);
// The file lock: this area's other locks are given up first when the file is free.
int lockFile(MethodCall& call);

}  // namespace table
}  // namespace qf
