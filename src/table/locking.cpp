#include "table/locking.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "frame/driver_state.h"
#include "frame/host_memory.h"
#include "platform/platform.h"
#include "table/cursor.h"
#include "table/dbf_header.h"
#include "file/file_object.h"
#include "table/order_hook_table.h"

namespace qf::table {

namespace {

constexpr std::uint64_t kLockBase = 0x40000000u;
constexpr std::uint64_t kAltLockBase = 0x7FFFFFFEu;
// Pauses between attempts grow from a few milliseconds, which a short hold
// needs, to tens, so that a long wait does not keep a processor busy.
constexpr unsigned kFirstPauseMilliseconds = 2;
constexpr unsigned kLongestPauseMilliseconds = 50;

bool isShared(const MethodCall& call) { return call.area->shared != 0; }

// Every region lock of a table or memo file is taken in lockBytes and given
// up in releaseRegion: the only two calls that reach the system's locks.
platform::LockResult lockBytes(FileObject* file, LockRegion region,
                               platform::LockKind kind = platform::LockKind::exclusive) {
  if (!isOpenFile(file)) return platform::LockResult::badHandle;
  return file::lockRegion(file, region.offset, region.length, kind);
}

}  // namespace

bool releaseRegion(FileObject* file, LockRegion region) {
  return isOpenFile(file) && file::unlockRegion(file, region.offset, region.length);
}

namespace {

// Where each table lock an area holds was taken. The lock-offset scheme can
// change while locks are held (clearing the order list zeroes it, opening a
// structural index sets it), and a lock is given up where it was taken: in
// the other scheme's region the release fails and the lock stays held.
struct HeldLock {
  std::int32_t record;
  LockRegion region;
};
std::unordered_map<const DbfArea*, std::vector<HeldLock>>& heldLocks() {
  static std::unordered_map<const DbfArea*, std::vector<HeldLock>> held;
  return held;
}

bool unlock(MethodCall& call, std::int32_t record) {
  LockRegion region = lockRegionOf(*call.wa, *call.area, record);
  auto area = heldLocks().find(call.area);
  if (area != heldLocks().end()) {
    std::vector<HeldLock>& locks = area->second;
    auto taken = std::find_if(locks.begin(), locks.end(), [record](const HeldLock& l) { return l.record == record; });
    if (taken != locks.end()) {
      region = taken->region;
      locks.erase(taken);
      if (locks.empty()) heldLocks().erase(area);
    }
  }
  return releaseRegion(call.area->tableFile, region);
}

int lockWithWait(MethodCall& call, std::int32_t record) {
  LockRegion region = lockRegionOf(*call.wa, *call.area, record);
  int result = waitForLock(call.area->tableFile, region);
  if (result == kLockGranted) {
    std::vector<HeldLock>& locks = heldLocks()[call.area];
    std::erase_if(locks, [record](const HeldLock& l) { return l.record == record; });
    locks.push_back({record, region});
  }
  return result;
}

WORKAREA* currentWorkArea() {
  TaskContext* task = currentTask();
  if (task == nullptr || task->workAreaTable == nullptr || task->currentArea >= kWorkAreaCount) return nullptr;
  return task->workAreaTable[task->currentArea].area;
}

// Retries a refused lock for `milliseconds`: granted, refused when the time
// ran out, or the failure that ended the wait early.
platform::LockResult retryFor(FileObject* file, LockRegion region, std::uint32_t milliseconds,
                              platform::LockKind kind) {
  std::uint32_t start = platform::tickCount();
  unsigned pause = kFirstPauseMilliseconds;
  for (;;) {
    std::uint32_t elapsed = platform::tickCount() - start;
    if (elapsed >= milliseconds) return platform::LockResult::refused;
    platform::sleepMilliseconds(std::min<std::uint32_t>(pause, milliseconds - elapsed));
    pause = std::min(pause * 2, kLongestPauseMilliseconds);
    platform::LockResult result = lockBytes(file, region, kind);
    if (result != platform::LockResult::refused) return result;
  }
}

// After a wait ran out: true when the person at the current area asks to
// try again. Only an interactive area that may wait is asked.
bool askToRetry() {
  WORKAREA* wa = currentWorkArea();
  if (wa == nullptr || wa->noWait || !wa->interactive) return false;
  reportCode(kWaitingForLock);
  // The host answers "give up" by setting the area's no-wait flag. The answer
  // is for this wait only; later locks wait again as the area says.
  bool gaveUp = wa->noWait != 0;
  wa->noWait = 0;
  return !gaveUp;
}

}  // namespace

bool isListed(const DbfArea& area, std::int32_t record) {
  for (LockNode* node = area.lockListHead; node != nullptr; node = node->next) {
    if (node->record == record) return true;
  }
  return false;
}

bool holdsRecordLock(const DbfArea& area, std::int32_t record) {
  return record > 0 && (area.singleLock == record || isListed(area, record));
}

LockRegion lockRegionOf(const WORKAREA& wa, const DbfArea& area, std::int32_t record) {
  std::uint64_t recordLength = area.recordLength;
  if (wa.lockScheme == 0) {
    if (record == -1) return {kLockBase, 0x3FFFFFFFu};
    if (record == 0) return {kLockBase, 1};
    return {kLockBase + headerLength(area) + static_cast<std::uint64_t>(record - 1) * recordLength, 1};
  }
  if (record == -1) {
    std::uint64_t k = kAltLockBase / (recordLength + 1);
    return {kAltLockBase - k, k};
  }
  if (record == 0) return {kAltLockBase, 1};
  return {kAltLockBase - static_cast<std::uint64_t>(record), 1};
}

int waitForLock(FileObject* file, LockRegion region, platform::LockKind kind) {
  platform::LockResult result = lockBytes(file, region, kind);
  // A handle or region the system rejects is no lock, and waiting will not mend it.
  while (result == platform::LockResult::refused) {
    TaskContext* task = currentTask();
    unsigned waitSeconds = task != nullptr && task->lockWait != 0 ? task->lockWait : 1;
    result = retryFor(file, region, waitSeconds * 1000u, kind);
    if (result == platform::LockResult::refused && !askToRetry()) break;
  }
  return result == platform::LockResult::granted ? kLockGranted : kLockNotGranted;
}

namespace {

// Tries to lock and at once unlock a region: false when another holds part
// of it, or when the handle cannot tell.
bool regionFree(FileObject* file, LockRegion region) {
  if (region.length == 0) return true;
  platform::LockResult result = lockBytes(file, region);
  if (result == platform::LockResult::granted) {
    releaseRegion(file, region);
    return true;
  }
  return result == platform::LockResult::invalidArgument;
}

// The file region minus this area's own locks, which a lock through the same
// handle would collide with: only the gaps between them are tried.
bool fileRegionFreeOfOthers(MethodCall& call) {
  DbfArea& area = *call.area;
  std::vector<LockRegion> own;
  if (area.lockState == 0) own.push_back(lockRegionOf(*call.wa, area, 0));
  if (area.singleLock != 0) own.push_back(lockRegionOf(*call.wa, area, area.singleLock));
  for (LockNode* node = area.lockListHead; node != nullptr; node = node->next) {
    if (node->record > 0) own.push_back(lockRegionOf(*call.wa, area, node->record));
  }
  std::sort(own.begin(), own.end(), [](const LockRegion& a, const LockRegion& b) { return a.offset < b.offset; });
  LockRegion file = lockRegionOf(*call.wa, area, -1);
  std::uint64_t at = file.offset;
  std::uint64_t end = file.offset + file.length;
  for (const LockRegion& region : own) {
    if (region.offset + region.length <= at || region.offset >= end) continue;
    if (region.offset > at && !regionFree(area.tableFile, {at, region.offset - at})) return false;
    at = std::max(at, region.offset + region.length);
  }
  return at >= end || regionFree(area.tableFile, {at, end - at});
}

}  // namespace

int testLock(MethodCall& call, std::int32_t record) {
  DbfArea& area = *call.area;
  if (!isShared(call) || area.lockState == 1) return 0;
  if (record == 0 && area.lockState == 0) return 0;
  if (record > 0 && holdsRecordLock(area, record)) return 0;
  if (record == -1) return fileRegionFreeOfOthers(call) ? 0 : 1;
  return regionFree(area.tableFile, lockRegionOf(*call.wa, area, record)) ? 0 : 1;
}

int addLock(MethodCall& call, std::int32_t record, bool keep) {
  DbfArea& area = *call.area;
  if (!isShared(call)) return kLockGranted;
  if (record < -1) record = -1;
  if (area.lockState == 1 || (record > 0 && !keep && area.singleLock == record) ||
      (record > 0 && isListed(area, record)) || (record == 0 && area.lockState == 0)) {
    return kLockGranted;
  }
  if (record == -1) {
    if (releaseLock(call, -1) < 0) return kReleaseFailed;
    int result = lockWithWait(call, -1);
    if (result == kLockGranted) area.lockState = 1;
    return result;
  }
  if (record == 0) {
    int result = lockWithWait(call, 0);
    if (result == kLockGranted) area.lockState = 0;
    return result;
  }
  if (area.singleLock != 0) {
    if (!unlock(call, area.singleLock)) return kReleaseFailed;
    area.singleLock = 0;
  }
  int result = lockWithWait(call, record);
  if (result != kLockGranted) return result;
  if (!keep) {
    area.singleLock = record;
    return kLockGranted;
  }
  auto* node = hostNew<LockNode>();
  if (node == nullptr) {
    unlock(call, record);
    reportCode(kMemoryOrb);
    return kLockNotGranted;
  }
  node->record = record;
  node->previous = area.lockListTail;
  if (area.lockListTail != nullptr) area.lockListTail->next = node;
  else area.lockListHead = node;
  area.lockListTail = node;
  return kLockGranted;
}

int releaseLock(MethodCall& call, std::int32_t record) {
  DbfArea& area = *call.area;
  if (!isShared(call)) return 0;
  bool ok = true;
  if (record == -1) {
    if (area.lockState == 1) ok = unlock(call, -1) && ok;
    if (area.lockState == 0) ok = unlock(call, 0) && ok;
    area.lockState = -1;
    for (LockNode* node = area.lockListHead; node != nullptr;) {
      LockNode* next = node->next;
      if (node->record > 0) ok = unlock(call, node->record) && ok;
      hostRelease(node);
      node = next;
    }
    area.lockListHead = area.lockListTail = nullptr;
    if (area.singleLock != 0) ok = unlock(call, area.singleLock) && ok;
    area.singleLock = 0;
    heldLocks().erase(call.area);
    if (orderHooks.releaseIndexLocks(call) < 0) ok = false;
    return ok ? 0 : kReleaseFailed;
  }
  if (record == 0) {
    if (area.lockState != 0) return 0;
    area.lockState = -1;
    return unlock(call, 0) ? 0 : kReleaseFailed;
  }
  if (area.singleLock == record) {
    area.singleLock = 0;
    return unlock(call, record) ? 0 : kReleaseFailed;
  }
  for (LockNode* node = area.lockListHead; node != nullptr; node = node->next) {
    if (node->record != record) continue;
    (node->previous ? node->previous->next : area.lockListHead) = node->next;
    (node->next ? node->next->previous : area.lockListTail) = node->previous;
    hostRelease(node);
    return unlock(call, record) ? 0 : kReleaseFailed;
  }
  return 0;
}

int lockFile(MethodCall& call) {
  DbfArea& area = *call.area;
  if (!isShared(call)) return kLockGranted;
  if (area.lockState == 1) return kLockGranted;
  if (testLock(call, -1) == 0 && releaseLock(call, -1) < 0) return kReleaseFailed;
  int result = lockWithWait(call, -1);
  if (result == kLockGranted) {
    area.lockState = 1;
    orderHooks.rereadIndexHeaders(call);
  }
  return result;
}

}  // namespace qf::table

namespace qf {

extern "C" {

std::uint16_t QF_CALL dbfLock(WORKAREA* wa, DBLOCKINFO* info) {
  return runMethod(Slot::dbfLock, wa, [&](MethodCall& call) -> std::uint16_t {
    DbfArea& area = *call.area;
    info->result = 0;
    switch (info->method) {
      case 1:
        info->result = table::lockFile(call) == table::kLockGranted;
        break;
      case 2:
        if (table::addLock(call, info->record, true) == table::kLockGranted) {
          table::reloadUnlessChanged(area);
          info->result = 1;
        }
        break;
      case 3: {
        std::int32_t record = info->record == 0 ? -1 : info->record;
        if (record == -1 && area.lockState == 1) info->result = 1;
        else if (record > 0 && table::holdsRecordLock(area, record)) info->result = 1;
        else info->result = table::testLock(call, record);
        break;
      }
      case 4: {
        std::int32_t* slot = info->records;
        for (LockNode* node = area.lockListHead; node != nullptr; node = node->next, ++slot) {
          if (node->record == 0) continue;
          if (platform::isBadReadPtr(slot, sizeof *slot)) {
            reportError(kInvalidAddress, nullptr);
            return 0;
          }
          *slot = node->record;
        }
        info->result = 1;
        break;
      }
      case 5: {
        std::uint16_t count = 0;
        for (LockNode* node = area.lockListHead; node != nullptr; node = node->next) count += node->record != 0;
        info->count = count;
        info->result = 1;
        break;
      }
      default:
        break;
    }
    return static_cast<std::uint16_t>(info->result);
  });
}

std::uint16_t QF_CALL dbfUnlock(WORKAREA* wa, std::uint32_t record) {
  return runMethod(Slot::dbfUnlock, wa, [&](MethodCall& call) {
    std::int32_t which = record == 0 ? -1 : static_cast<std::int32_t>(record);
    if (table::releaseLock(call, which) < 0) {
      reportCode(kFileUnlock);
      return 0;
    }
    return 1;
  });
}

}  // extern "C"
}  // namespace qf
