// The common prologue every method runs before its work, and the guard that
// keeps failures inside the method table.
#pragma once

#include <cstdint>
#include <new>

#include "frame/area_invariants.h"
#include "frame/errors.h"
#include "frame/method_table.h"

namespace qf {

// What a method body works on once its prologue passed.
struct MethodCall {
  WORKAREA* wa = nullptr;
  DbfArea* area = nullptr;      // null only for methods without the area check
  TaskContext* task = nullptr;
};

// True when the area is one of the task's work areas (the silent part of the
// area check); used by methods that must not report.
bool isTaskWorkArea(TaskContext* task, const WORKAREA* wa);

// The prologue's area check (V) on `wa`: false, silently, for an area that
// is not the task's, after reporting 1010 for one without an open table;
// else the call's area is wa's table record. For methods that work on a
// second area beside their own.
bool checkWorkArea(WORKAREA* wa, MethodCall& call);

// Runs the steps of `slot` in their order; false when one failed.
bool runPrologue(Slot slot, WORKAREA* wa, MethodCall& call);

// How a method's result says that it succeeded: most give a non-zero result,
// dbfAddField gives 0 and 1 or 2 after a report.
enum class Success { nonZero, zero };

// Runs a method: the prologue, then `body(call)` returning the method result.
// Nothing runs before the host's service table arrived. The reports of the
// call are held until the outermost method returns; a failure reported
// during this call makes it fail whatever the body answered.
template <class Body>
std::uint16_t runMethod(Slot slot, WORKAREA* wa, Body&& body, Success success = Success::nonZero) noexcept {
  const std::uint16_t failed = success == Success::zero ? 1 : 0;
  ReportScope reports;
  std::uint16_t result = failed;
  try {
    MethodCall call;
    if (!runPrologue(slot, wa, call)) return 0;
    result = static_cast<std::uint16_t>(body(call));
    checkAreaInvariants(call.task, wa, kMethodInfo[static_cast<int>(slot)].name);
  } catch (const std::bad_alloc&) {
    reportCode(kMemoryOrb);
  }
  bool succeeded = success == Success::zero ? result == 0 : result != 0;
  if (succeeded && reports.failedHere()) result = failed;
  return result;
}

// The answer of a method whose subsystem is not built: reports 6230 with the
// method's name.
std::uint16_t unsupportedMethod(Slot slot) noexcept;

}  // namespace qf
