/*
 * Runs a compiled program for one task and hands back its result, leaving the type and length in
 * the task's context. RunExpression is the bare run, with field operands supplied by
 * readRecordField; the two Evaluate forms run it and then rewrite the result in place, one for
 * filters and the like, the other for index keys. Those conversions depend on resultType and
 * resultLength, so they must follow a successful run before another one replaces these. The
 * overloads without a task look up the calling task and give null when there is none.
 */
#include "expr/evaluator.h"

#include <cstring>

#include "expr/field_operand.h"
#include "expr/host_calls.h"
#include "expr/stack_machine.h"
#include "frame/driver_state.h"
#include "values/value_conversions.h"

namespace qf::expr {

namespace {

// Clears the running flag however the evaluation ends.
class RunningFlag {
 public:
  explicit RunningFlag(TaskContext& task) : task_(task) { task_.evaluationRunning = 1; }
  ~RunningFlag() { task_.evaluationRunning = 0; }
  RunningFlag(const RunningFlag&) = delete;
  RunningFlag& operator=(const RunningFlag&) = delete;

 private:
  TaskContext& task_;
};

void storeResultNumber(TaskContext& task, std::uint8_t* result, std::uint16_t type, double value) {
  std::memcpy(result, &value, sizeof value);
  // The NUL goes after the number, so the buffer needs kNumberSize + 1 bytes even where the text
  // being replaced was shorter.
  result[kNumberSize] = 0;
  task.resultType = type;
  task.resultLength = kNumberSize;
}

// Sets the key-evaluation flag of the current area's work area while a key
// is evaluated (the variable-field reader looks at it).
class KeyEvaluationFlag {
 public:
  // The work area is looked up once and kept, so the destructor clears the flag on the same area
  // even if currentArea has changed meanwhile.
  explicit KeyEvaluationFlag(TaskContext& task) : wa_(workAreaOf(task, task.currentArea)) {
    if (wa_ != nullptr) wa_->keyEvaluation = 1;
  }
  ~KeyEvaluationFlag() {
    if (wa_ != nullptr) wa_->keyEvaluation = 0;
  }
  KeyEvaluationFlag(const KeyEvaluationFlag&) = delete;
  KeyEvaluationFlag& operator=(const KeyEvaluationFlag&) = delete;

 private:
  WORKAREA* wa_;
};

// Kept outside the task context, and set until clearSilentFailure is called.
bool silentFailure = false;

}  // namespace

void noteSilentFailure() { silentFailure = true; }
bool lastRunFailedSilently() { return silentFailure; }
void clearSilentFailure() { silentFailure = false; }

int EnsureResultRoom(TaskContext& task, ValueSlot& slot, std::size_t count) {
  // Only compares: the room is not reduced here, and an exact fit passes.
  if (task.workBufferRoom >= count) return 1;
  slot.length = -1;
  reportError(kExprTooManyParameters, nullptr);
  return 0;
}

std::uint8_t* RunExpression(TaskContext& task, const std::uint8_t* block) {
  RunningFlag running(task);
  return runProgram(task, block,
                    [&](const ProgramItem& item, ValueSlot& slot) { return readRecordField(task, item, slot); });
}

void numericTextToNumber(TaskContext& task, std::uint8_t* result) {
  // The text length must be read before storeResultNumber replaces it: "12.50" with length 5
  // becomes 12.5 with length kNumberSize.
  double value = values::textToDouble(reinterpret_cast<const char*>(result), task.resultLength);
  storeResultNumber(task, result, kTypeNumber, value);
}

void dateTextToDayNumberValue(TaskContext& task, std::uint8_t* result) {
  char text[8];
  std::memset(text, ' ', sizeof text);
  std::memcpy(text, result, task.resultLength < sizeof text ? task.resultLength : sizeof text);
  double day = 0.0;
  // A blank date skips the conversion and stays day 0.
  if (!values::isBlankText(text, sizeof text)) values::dateTextToDayNumber(text, &day);
  storeResultNumber(task, result, kTypeDayNumber, day);
}

std::uint8_t* EvaluateExpression(TaskContext& task, const std::uint8_t* block) {
  std::uint8_t* result = RunExpression(task, block);
  if (result == nullptr) return nullptr;
  if (task.resultType == kTypeNumericText) {
    numericTextToNumber(task, result);
  } else if (task.resultType == kTypeDayNumber) {
    // Copied out first, because the date text is written over the same eight bytes; resultLength
    // therefore needs no change.
    double day = 0.0;
    std::memcpy(&day, result, sizeof day);
    values::dayNumberToDateText(day, reinterpret_cast<char*>(result));
    task.resultType = kTypeDateText;
  }
  return result;
}

std::uint8_t* EvaluateKeyExpression(TaskContext& task, const std::uint8_t* block) {
  std::uint8_t* result = nullptr;
  {
    // The inner block ends the flag's life before the result is converted.
    KeyEvaluationFlag keyEvaluation(task);
    result = RunExpression(task, block);
  }
  if (result == nullptr) return nullptr;
  if (task.resultType == kTypeNumericText) {
    numericTextToNumber(task, result);
  } else if (task.resultType == kTypeDateText) {
    dateTextToDayNumberValue(task, result);
  }
  return result;
}

std::uint8_t* RunExpression(const std::uint8_t* block) {
  TaskContext* task = currentTask();
  return task != nullptr ? RunExpression(*task, block) : nullptr;
}

std::uint8_t* EvaluateExpression(const std::uint8_t* block) {
  TaskContext* task = currentTask();
  return task != nullptr ? EvaluateExpression(*task, block) : nullptr;
}

std::uint8_t* EvaluateKeyExpression(const std::uint8_t* block) {
  TaskContext* task = currentTask();
  return task != nullptr ? EvaluateKeyExpression(*task, block) : nullptr;
}

char ExpressionResultType(const TaskContext& task) { return static_cast<char>(task.resultType & 0xFF); }
std::uint16_t ExpressionResultLength(const TaskContext& task) { return task.resultLength; }

}  // namespace qf::expr
