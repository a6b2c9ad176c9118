// Turning expression text into a `CompiledExpression` block.
#pragma once

#include <cstdint>

#include "frame/records.h"

namespace qf::expr {

// Compiles NUL-terminated `text` for the task's current area. On success
// stores a new block (host memory, owned by the caller) in *out and returns
// 1, with the result type letter in the task's context; on failure returns
// 0 after one report to the host. The task's work buffer is used as scratch.
int CompileExpression(TaskContext& task, const char* text, std::uint8_t** out);
// The same for the calling task.
int CompileExpression(const char* text, std::uint8_t** out);
// CompileExpression with `area`'s record buffer blank for the compiler's trial
// run, so that no record's values decide the result's type or length; the
// record is put back afterwards.
int CompileOverBlankRecord(TaskContext& task, DbfArea& area, const char* text, std::uint8_t** out);

}  // namespace qf::expr
