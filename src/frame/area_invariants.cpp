/*
 * Tests an open table's buffers, cursor flags and lock fields against fixed rules and names the
 * first one broken. The order of the tests matters: the null test on the buffers comes before the
 * record buffer is read. In checking builds, checkAreaInvariants() first makes sure that the area
 * is still listed and its table open, then prints the broken rule and aborts.
 */
#include "frame/area_invariants.h"

#include <cstdio>
#include <cstdlib>

namespace qf {

namespace {

bool isFlag(std::int32_t value) { return value == 0 || value == 1; }

}  // namespace

const char* brokenAreaRule(const DbfArea& area) {
  if (area.recordBuffer == nullptr || area.lastReadRecord == nullptr || area.compareRecord == nullptr) {
    return "an open table has its three record buffers";
  }
  if (area.recordLength == 0) return "records are at least one byte long";
  // The buffer is one byte longer than the record: a 10-byte record uses indexes 0 to 9 and has
  // its zero at 10.
  if (area.recordBuffer[area.recordLength] != 0) return "the record buffer keeps its terminating zero";
  if (!isFlag(area.bofFlag) || !isFlag(area.eofFlag) || !isFlag(area.recordLoaded) || !isFlag(area.recordHot) ||
      !isFlag(area.headerHot) || !isFlag(area.foundFlag)) {
    return "cursor flags are 0 or 1";
  }
  if (area.recordHot && area.eofFlag) return "the phantom record is never hot";
  if (area.recordHot && area.recordNumber < 1) return "a hot record has a record number";
  if (area.lockState < -1 || area.lockState > 1) return "the lock state is -1, 0 or 1";
  // The two null tests differ exactly when one end is set and the other is not.
  if ((area.lockListHead == nullptr) != (area.lockListTail == nullptr)) return "the lock list has both ends or none";
  if (area.singleLock < 0) return "the single lock is a record number or 0";
  // An exclusive table must have state -1; 0 passes the range test above but fails here.
  if (!area.shared && (area.lockState != -1 || area.singleLock != 0)) return "an exclusive table holds no locks";
  return nullptr;
}

#ifdef QORFOX_CHECK_INVARIANTS
void checkAreaInvariants(const TaskContext* task, const WORKAREA* wa, const char* method) noexcept {
  // A method may have given the area up (dbfRelease, a failed open): only
  // areas still in the task's table are looked at, found by address alone.
  if (wa == nullptr || task == nullptr || task->workAreaTable == nullptr) return;
  bool listed = false;
  // Compares addresses without reading through wa, which may point to freed memory; its fields are
  // read only once it is found.
  for (int i = 0; i < kWorkAreaCount && !listed; ++i) listed = task->workAreaTable[i].area == wa;
  if (!listed || wa->dbfArea == nullptr || !isOpenFile(wa->dbfArea->tableFile)) return;
  const DbfArea& area = *wa->dbfArea;
  if (area.recordBuffer == nullptr) return;  // a table being created or given up
  if (const char* rule = brokenAreaRule(area)) {
    std::fprintf(stderr, "area invariant broken after %s: %s\n", method, rule);
    std::abort();
  }
}
#endif

}  // namespace qf
