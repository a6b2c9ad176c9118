#include "expr/buffer_key.h"

#include "expr/field_operand.h"
#include "expr/stack_machine.h"

namespace qf::expr {

// The same machine as RunExpression: the running flag stays as it is and
// the fields are read from the given area whatever area an item names.
// The room counter starts full and is kept for this run too, so no key
// expression can write past the work buffer.
std::uint8_t* EvaluateBufferKey(const std::uint8_t* block, WORKAREA* wa) {
  if (wa == nullptr || wa->task == nullptr || wa->dbfArea == nullptr) return nullptr;
  DbfArea& area = *wa->dbfArea;
  if (area.fieldTable == nullptr || area.recordBuffer == nullptr) return nullptr;
  TaskContext& task = *wa->task;
  return runProgram(task, block,
                    [&](const ProgramItem& item, ValueSlot& slot) { return readBufferField(task, area, item, slot); });
}

std::uint8_t* EvaluateBufferKeyValue(const std::uint8_t* block, WORKAREA* wa) {
  std::uint8_t* result = EvaluateBufferKey(block, wa);
  if (result == nullptr) return nullptr;
  TaskContext& task = *wa->task;
  if (task.resultType == kTypeNumericText) {
    numericTextToNumber(task, result);
  } else if (task.resultType == kTypeDateText) {
    dateTextToDayNumberValue(task, result);
  }
  return result;
}

}  // namespace qf::expr
