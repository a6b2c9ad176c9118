#include "frame/prologue.h"

#include "frame/driver_state.h"
#include "frame/record_loader_hook_table.h"
#include "frame/relation_hook_table.h"
#include "frame/write_refusal.h"

namespace qf {

bool isTaskWorkArea(TaskContext* task, const WORKAREA* wa) {
  if (wa == nullptr || task == nullptr || task->workAreaTable == nullptr) return false;
  // The area's own number finds it at once in the usual case; the scan
  // answers the same for areas filed elsewhere.
  std::uint16_t number = wa->areaNumber;
  if (number < kWorkAreaCount && task->workAreaTable[number].area == wa) return true;
  for (int i = 0; i < kWorkAreaCount; ++i) {
    if (task->workAreaTable[i].area == wa) return true;
  }
  return false;
}

bool checkWorkArea(WORKAREA* wa, MethodCall& call) {
  if (!isTaskWorkArea(call.task, wa)) return false;
  if (wa->dbfArea == nullptr || !isOpenFile(wa->dbfArea->tableFile)) {
    reportError(kInvalidWorkArea, nullptr);
    return false;
  }
  call.area = wa->dbfArea;
  return true;
}

namespace {

bool runStep(char step, Slot slot, WORKAREA* wa, MethodCall& call) {
  switch (step) {
    case 'V':
      return checkWorkArea(wa, call);
    case 'R':
      if (wa != nullptr && wa->pendingRelation != nullptr) relationHooks.forceRelation(wa);
      return true;
    case 'W':
      if (call.area != nullptr && writesRefused(*call.area, slot)) {
        // A table refused because of its structural index says which file and why.
        const WriteRefusal* refusal = writeRefusalOf(*call.area);
        reportError(kReadOnly, refusal != nullptr ? refusal->reason.c_str() : nullptr);
        return false;
      }
      return true;
    case 'L':
      if (call.area != nullptr && !call.area->recordLoaded) {
        return recordLoaderHooks.readRecord(call, call.area->recordNumber) > 0;
      }
      return true;
    case 'F':
      // With nothing to write and no host to notify, the flush would do nothing.
      if (call.area != nullptr && !call.area->recordHot && !call.area->headerHot && wa != nullptr &&
          !wa->interactive) {
        return true;
      }
      // The pending write only: what the host's own dbfFlush adds (writing the
      // cached pages through) is not every method's business.
      return call.area == nullptr || recordLoaderHooks.flushPending(call) > 0;
  }
  return true;
}

}  // namespace

bool runPrologue(Slot slot, WORKAREA* wa, MethodCall& call) {
  if (host() == nullptr) return false;
  call.wa = wa;
  call.task = currentTask();
  if (wa != nullptr) call.area = wa->dbfArea;
  for (const char* step = kMethodInfo[static_cast<int>(slot)].steps; *step != '\0'; ++step) {
    if (!runStep(*step, slot, wa, call)) return false;
  }
  return true;
}

std::uint16_t unsupportedMethod(Slot slot) noexcept {
  ReportScope reports;
  // A notice: a method that reaches an unbuilt one (an open attaching its
  // structural index) still does its own work.
  reportNotice(kUnsupported, kMethodInfo[static_cast<int>(slot)].name);
  return 0;
}

}  // namespace qf
