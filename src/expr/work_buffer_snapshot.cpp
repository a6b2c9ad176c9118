#include "expr/work_buffer_snapshot.h"

#include <cstring>

#include "frame/errors.h"
#include "frame/host_memory.h"

namespace qf::expr {

WorkBufferSnapshot::WorkBufferSnapshot(TaskContext& task)
    : task_(task),
      copy_(static_cast<std::uint8_t*>(hostAllocate(kWorkBufferSize))),
      room_(task.workBufferRoom),
      expressionArea_(task.expressionArea),
      running_(task.evaluationRunning) {
  if (copy_ == nullptr) {
    reportCode(kMemoryOrb);
    return;
  }
  std::memcpy(copy_, task.workBuffer, kWorkBufferSize);
}

// The expression area and running flag come back too: a nested evaluation
// sets both for itself, and the record functions of the outer expression
// must go on working on the outer expression's area.
WorkBufferSnapshot::~WorkBufferSnapshot() {
  if (copy_ == nullptr) return;
  std::memcpy(task_.workBuffer, copy_, kWorkBufferSize);
  task_.workBufferRoom = room_;
  task_.expressionArea = expressionArea_;
  task_.evaluationRunning = running_;
  hostRelease(copy_);
}

}  // namespace qf::expr
