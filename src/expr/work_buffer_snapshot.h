// A copy of the task's work buffer and evaluation state, taken before work
// that may run other expressions in the same buffer (settling a relation,
// repositioning an order) and put back afterwards.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::expr {

class WorkBufferSnapshot {
 public:
  // Copies the buffer into host memory; reports 4000 when there is none.
  explicit WorkBufferSnapshot(TaskContext& task);
  ~WorkBufferSnapshot();  // restores and releases
  WorkBufferSnapshot(const WorkBufferSnapshot&) = delete;
  WorkBufferSnapshot& operator=(const WorkBufferSnapshot&) = delete;

  bool taken() const { return copy_ != nullptr; }

 private:
  TaskContext& task_;
  std::uint8_t* copy_;
  std::uint16_t room_;
  std::uint16_t expressionArea_;
  std::int32_t running_;
};

}  // namespace qf::expr
