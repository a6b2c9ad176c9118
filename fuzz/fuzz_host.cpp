/*
 * Plays the host that the driver expects: it answers the driver's callbacks and keeps one task
 * with its table of work areas. Targets call host(), create an area with newArea, open a file in
 * it and end with freeArea. The callbacks get no context argument, so they reach the task and the
 * current area through gHost, which the constructor sets. Services the targets do not need answer
 * zero, null or an empty text.
 */
#include "fuzz_host.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "frame/driver_state.h"

namespace qf::fuzz {

namespace {

FuzzHost* gHost = nullptr;

void QF_CALL none() {}
const char* QF_CALL findChar(const char* text, int c) { return text ? std::strchr(text, c) : nullptr; }
void QF_CALL keyNoop(std::uint8_t*, std::uint16_t, std::int32_t) {}
std::int16_t QF_CALL compare(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t n, std::int32_t, std::int32_t) {
  int c = std::memcmp(a, b, n);
  return static_cast<std::int16_t>(c < 0 ? -1 : c > 0);
}
void* QF_CALL allocate(std::uint32_t size) { return std::calloc(1, size ? size : 1); }
void QF_CALL release(void* block) { std::free(block); }
char* QF_CALL copyText(const char* text, std::uint32_t size) {
  // Kept until the next copy: the fuzz targets only look at it at once.
  static char* last = nullptr;
  std::free(last);
  // The extra byte keeps the copy terminated.
  last = static_cast<char*>(std::calloc(1, size + 1));
  if (text != nullptr && size > 0) std::memcpy(last, text, size);
  return last;
}
const char* QF_CALL textNone(const char*) { return ""; }
std::uint8_t* QF_CALL bytesNone(const char*) { return nullptr; }
std::int32_t QF_CALL intOfText(const char*) { return 0; }
const char* QF_CALL emptyText() { return ""; }
std::int32_t QF_CALL zero() { return 0; }
std::int32_t QF_CALL zeroOf(std::int32_t) { return 0; }
TaskContext* QF_CALL currentTask() { return &gHost->task; }
// Field names of the current area, so that key expressions naming fields compile.
WORKAREA* currentWorkArea() { return gHost->table[gHost->task.currentArea].area; }
// Asks the driver itself, which needs an open table, hence the two null tests.
std::uint16_t QF_CALL fieldCount() {
  std::uint16_t count = 0;
  if (WORKAREA* wa = currentWorkArea(); wa != nullptr && wa->dbfArea != nullptr) dbfFieldCount(wa, &count);
  return count;
}
const char* QF_CALL fieldNameOf(std::uint16_t number) {
  static char name[16];
  name[0] = '\0';
  if (WORKAREA* wa = currentWorkArea(); wa != nullptr && wa->dbfArea != nullptr) dbfFieldName(wa, number, name);
  return name;
}
std::uint16_t QF_CALL numberOfText(const char*) { return 0; }
void QF_CALL reportError(std::uint16_t, const char*) {}
std::int32_t QF_CALL relation(DBRELINFO*) { return 0; }
void QF_CALL noted(std::int32_t) {}
void QF_CALL reportCode(std::uint16_t code) {
  // A lock prompt is answered with "give up" so no wait can repeat forever.
  if (code == 6240) {
    WORKAREA* wa = gHost->table[gHost->task.currentArea].area;
    if (wa != nullptr) wa->noWait = 1;
  }
}
std::int32_t QF_CALL setMode(std::int32_t) { return 0; }

// Entries are matched to the members of HostServiceTable by position, so a change of order there
// must be repeated here; two neighbours with the same signature would swap without a compile
// error.
HostServiceTable gServices = {none,     findChar,  keyNoop,    keyNoop,    compare,    allocate,     copyText,
                              textNone, bytesNone, intOfText,  fieldNameOf, emptyText, emptyText,    zero,
                              intOfText, zeroOf,   intOfText,  zero,       currentTask, nullptr,     fieldCount,
                              numberOfText, numberOfText, numberOfText, reportError, relation, relation, relation,
                              relation, noted,     release,    intOfText,  setMode,    reportCode};

}  // namespace

FuzzHost::FuzzHost() {
  // Set before LoadFuncTable, so a callback made during loading would find the host.
  gHost = this;
  task.taskId = 1;
  task.workBuffer = workBuffer;
  std::memcpy(task.dateFormat, "MM/DD/YY", 9);
  task.lockWait = 1;
  task.memoBlockSize = 64;
  task.workAreaTable = table;
  ::LoadFuncTable(&gServices);
}

// The number must lie within the table and have no area yet, as the entry is overwritten. The area
// becomes current, and freeArea gives it back.
WORKAREA* FuzzHost::newArea(std::uint16_t number) {
  auto* wa = static_cast<WORKAREA*>(std::calloc(1, sizeof(WORKAREA)));
  wa->task = &task;
  wa->areaNumber = number;
  wa->resultValue = static_cast<VALUE*>(std::calloc(1, sizeof(VALUE)));
  wa->methodTable = ::GetFuncTable();
  table[number] = WorkAreaEntry{1, wa};
  task.currentArea = number;
  return wa;
}

void FuzzHost::freeArea(std::uint16_t number) {
  WORKAREA* wa = table[number].area;
  if (wa == nullptr) return;
  // Closes a table the target left open, as dbf_open_fuzz does.
  if (wa->dbfArea != nullptr) dbfClose(wa);
  // Looked up again after the close, so the area is freed only while its entry still names it.
  if (table[number].area == wa) {
    std::free(wa->resultValue);
    std::free(wa);
    table[number] = WorkAreaEntry{0, nullptr};
  }
}

std::string FuzzHost::scratchPath(const char* name) const {
  // The process id gives parallel runs separate folders.
  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qorfox-fuzz-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  return (dir / name).string();
}

FuzzHost& host() {
  // Built on the first call and kept in place, since gHost, the task and the areas point into it.
  static FuzzHost instance;
  return instance;
}

}  // namespace qf::fuzz
