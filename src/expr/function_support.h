// What the handlers share: reading integer arguments, writing results of
// each type, and the area the running expression works on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "expr/evaluator.h"
#include "expr/host_calls.h"
#include "expr/value_slot.h"

namespace qf::expr {

// Integers are taken from numbers by truncation toward zero; values beyond
// the 32-bit range are clamped and NaN gives 0.
inline std::int32_t truncatedInteger(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

inline std::int32_t slotInteger(const ValueSlot& slot) { return truncatedInteger(slotNumber(slot)); }

inline bool resultLogical(TaskContext& task, ValueSlot& slot, std::int32_t truth) {
  if (!EnsureResultRoom(task, slot, kLogicalSize)) return false;
  std::memcpy(slot.data, &truth, sizeof truth);
  slot.type = kTypeLogical;
  slot.length = kLogicalSize;
  return true;
}

inline bool resultNumber(TaskContext& task, ValueSlot& slot, double value, std::uint16_t type = kTypeNumber) {
  if (!EnsureResultRoom(task, slot, kNumberSize)) return false;
  std::memcpy(slot.data, &value, sizeof value);
  slot.type = type;
  slot.length = kNumberSize;
  return true;
}

// Character result from `bytes`, which may overlap the slot's own data.
// With `terminate` a NUL follows it, inside the room asked for.
inline bool resultText(TaskContext& task, ValueSlot& slot, const void* bytes, std::size_t length,
                       bool terminate = false) {
  if (!EnsureResultRoom(task, slot, length + (terminate ? 1 : 0))) return false;
  if (length > 0) std::memmove(slot.data, bytes, length);
  if (terminate) slot.data[length] = 0;
  slot.type = kTypeCharacter;
  slot.length = static_cast<std::int16_t>(length);
  return true;
}

// Ends a function that fails without a report.
inline void failSilently(ValueSlot& slot) {
  slot.length = -1;
  noteSilentFailure();
}

// The work area and table of the running expression: the area that was
// current when it was compiled. Null for areas this driver does not serve.
inline WORKAREA* expressionWorkArea(const TaskContext& task) { return workAreaOf(task, task.expressionArea); }
inline DbfArea* expressionTable(const TaskContext& task) { return ownTableOf(task, task.expressionArea); }

}  // namespace qf::expr
