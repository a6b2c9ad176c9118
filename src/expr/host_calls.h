// Small guards and lookups around the host services the expression code uses.
#pragma once

#include <cstdint>

#include "frame/driver_state.h"
#include "frame/method_table.h"

namespace qf::expr {

// Sets the host's mode word to 1 for its lifetime (host service 32), as the
// host expects while the driver asks it about fields.
class HostModeGuard {
 public:
  HostModeGuard() : previous_(host()->setHostMode(1)) {}
  ~HostModeGuard() { host()->setHostMode(previous_); }
  HostModeGuard(const HostModeGuard&) = delete;
  HostModeGuard& operator=(const HostModeGuard&) = delete;

 private:
  std::int32_t previous_;
};

// Restores the task's current area when it goes out of scope.
class CurrentAreaGuard {
 public:
  explicit CurrentAreaGuard(TaskContext& task) : task_(task), saved_(task.currentArea) {}
  ~CurrentAreaGuard() { task_.currentArea = saved_; }
  CurrentAreaGuard(const CurrentAreaGuard&) = delete;
  CurrentAreaGuard& operator=(const CurrentAreaGuard&) = delete;
  std::uint16_t saved() const { return saved_; }

 private:
  TaskContext& task_;
  std::uint16_t saved_;
};

// The work area with table number `number`, or null.
inline WORKAREA* workAreaOf(const TaskContext& task, std::uint16_t number) {
  WorkAreaEntry* table = task.workAreaTable;
  if (table == nullptr || number >= kWorkAreaCount) return nullptr;
  return table[number].area;
}

// The area's table record when the area is served by this driver (kind 1)
// and has its field table and record buffer; null otherwise.
inline DbfArea* ownTableOf(const TaskContext& task, std::uint16_t number) {
  WorkAreaEntry* table = task.workAreaTable;
  if (table == nullptr || number >= kWorkAreaCount) return nullptr;
  WorkAreaEntry entry = table[number];
  if (entry.kind != 1 || entry.area == nullptr) return nullptr;
  DbfArea* area = entry.area->dbfArea;
  if (area == nullptr || area->fieldTable == nullptr || area->recordBuffer == nullptr) return nullptr;
  return area;
}

inline const DriverMethodTable* methodsOf(const WORKAREA* wa) {
  return wa != nullptr ? static_cast<const DriverMethodTable*>(wa->methodTable) : nullptr;
}

}  // namespace qf::expr
